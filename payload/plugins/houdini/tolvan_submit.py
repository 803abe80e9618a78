# sample plug-in file tolvan_submit.py for houdini
