# sample plug-in file c4d_symbols.h for Cinema4D14
