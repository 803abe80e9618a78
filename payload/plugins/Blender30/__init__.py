# sample plug-in file __init__.py for Blender30
