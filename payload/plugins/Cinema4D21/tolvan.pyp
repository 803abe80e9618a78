# sample plug-in file tolvan.pyp for Cinema4D21
