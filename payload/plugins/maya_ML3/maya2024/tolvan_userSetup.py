#tolvan_installed
# Tolvan render-farm submission: puts the plug-in folder on Maya's Python path and adds
# the Tolvan shelf once Maya is up. Maintained by the Tolvan client; edits inside this block
# may be replaced on the next plug-in update.
import sys


def importable_path(path):
	"""The folder as Python's import system wants it: forward slashes, no trailing slash."""
	path = path.replace(u'\\', u'/')
	while len(path) > 1 and path.endswith(u'/'):
		path = path[:-1]
	return path


try:
	sys.path.append( importable_path(u'__scriptpath__'))
	import maya.utils
	import tolvanshelf
	maya.utils.executeDeferred(lambda: tolvanshelf.init())
except ImportError as error:
	sys.stderr.write(u'Tolvan plug-in not loaded: %s\n' % error)
