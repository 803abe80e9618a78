# sample plug-in file tolvan.py for modo
