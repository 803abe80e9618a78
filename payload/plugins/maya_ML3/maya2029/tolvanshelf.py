# sample plug-in file tolvanshelf.py for maya_ML3/maya2029
