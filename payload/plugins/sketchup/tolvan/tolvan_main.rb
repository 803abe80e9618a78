# sample plug-in file tolvan_main.rb for sketchup
