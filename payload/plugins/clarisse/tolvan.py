# sample plug-in file tolvan.py for clarisse
