"""The settings.ini that the client's installer writes beside pluginsetup.exe, built for a test.

The same layout as tests/support/settingsbuilder.h builds for the C++ tests: [UserData],
[PathOptions], the keys of [plugins] and the [pluginpaths] array, in that order. Values are
taken as written; WinApp.write_settings stores the text as UTF-8.
"""

from winapp import windows_path


class SettingsBuilder:
    def __init__(self):
        self._user = None
        self._projects_folder = None
        self._plugin_keys = []
        self._paths = []

    def user(self, name):
        """[UserData] username"""
        self._user = name
        return self

    def projects_folder(self, folder):
        """[PathOptions] localProjectsFolder"""
        self._projects_folder = folder
        return self

    def version(self, key, value):
        """A key of [plugins], such as versionRhino."""
        self._plugin_keys.append((key, value))
        return self

    def plugin_path(self, application, path):
        """The next entry of the [pluginpaths] array."""
        self._paths.append((application, path))
        return self

    def text(self):
        lines = []
        if self._user is not None:
            lines += ["[UserData]", "username=" + self._user]
        if self._projects_folder is not None:
            lines += ["[PathOptions]", "localProjectsFolder=" + self._projects_folder]
        if self._plugin_keys:
            lines += ["[plugins]"] + ["%s=%s" % key for key in self._plugin_keys]
        if self._paths:
            # QSettings' array form: the entries count from 1.
            lines += ["[pluginpaths]", "size=%d" % len(self._paths)]
            for n, (application, path) in enumerate(self._paths, 1):
                lines += ["%d\\application=%s" % (n, application), "%d\\path=%s" % (n, path)]
        return "".join(line + "\n" for line in lines)


def sample_settings(machine, applications, projects_folder=None):
    """The user "artist", the projects folder when one is given, and the sample applications in
    order, each in its folder below the local folder machine as Windows names it."""
    settings = SettingsBuilder().user("artist")
    if projects_folder is not None:
        settings.projects_folder(projects_folder)
    for application in applications:
        settings.version(application.version_key, application.version)
    for application in applications:
        settings.plugin_path(application.keyword, windows_path(machine) + "/" + application.folder)
    return settings.text()
