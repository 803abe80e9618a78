# sample plug-in file tolvan_ui.py for Blender28
