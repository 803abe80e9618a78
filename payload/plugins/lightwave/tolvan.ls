# sample plug-in file tolvan.ls for lightwave
