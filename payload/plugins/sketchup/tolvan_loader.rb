# sample plug-in file tolvan_loader.rb for sketchup
