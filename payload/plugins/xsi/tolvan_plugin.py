# sample plug-in file tolvan_plugin.py for xsi
