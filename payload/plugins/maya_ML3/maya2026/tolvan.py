# sample plug-in file tolvan.py for maya_ML3/maya2026
