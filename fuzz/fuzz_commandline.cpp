// The run-mode choice and the plug-in label split, against the rules of the command line:
// only the first word picks the mode, exact and case-sensitive; the two modes that take an
// argument need a second one; a label "name (keyword) folder" gives back keyword and folder.

#include "fuzz/fuzzsupport.h"
#include "installer/driver/commandline.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QStringList>

namespace {

QString text(FuzzedDataProvider &data, size_t maxBytes)
{
    return QString::fromUtf8(QByteArray::fromStdString(data.ConsumeRandomLengthString(maxBytes)));
}

void checkModes(FuzzedDataProvider &data)
{
    static const char *const words[] = {"at2uninstall", "uninstallPlugin", "onlyWriteConfig",
                                         "uninstallAllPlugins", "reinstall", "\"reinstall\""};
    QStringList arguments;
    const int count = data.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < count; ++i)
        arguments.append(data.ConsumeBool() ? QString(data.PickValueInArray(words)) : text(data, 40));

    const driver::CommandLine parsed = driver::parseCommandLine(arguments);
    const QString shown = arguments.join('|');
    const bool takesArgument = parsed.mode == driver::RunMode::LegacyRemoval || parsed.mode == driver::RunMode::SingleUninstall;
    FUZZ_CHECK(parsed.argument == (takesArgument ? arguments.at(1) : QString()), shown);
    if (arguments.isEmpty()) {
        FUZZ_CHECK(parsed.mode == driver::RunMode::Install, shown);
        return;
    }
    // Only the first word picks the mode, and only a word of the fixed set picks one at all.
    const QString &word = arguments.first();
    bool known = false;
    for (const char *knownWord : words)
        known = known || word == QLatin1String(knownWord);
    if (!known)
        FUZZ_CHECK(parsed.mode == driver::RunMode::Install, shown);
    // The modes that take an argument need it: alone, their word is a plain install.
    if (arguments.size() == 1)
        FUZZ_CHECK(!takesArgument, shown);
    // What follows the first word matters only by being there: any second word, and any number
    // of further words, give the same mode.
    if (arguments.size() >= 2) {
        const driver::CommandLine other = driver::parseCommandLine({word, text(data, 20)});
        FUZZ_CHECK(other.mode == parsed.mode, shown);
        const driver::CommandLine longer = driver::parseCommandLine(arguments + QStringList{text(data, 20)});
        FUZZ_CHECK(longer.mode == parsed.mode && longer.argument == parsed.argument, shown);
    }
    // Exact and case-sensitive: a changed letter case never picks the same non-install mode.
    const QString upper = word.toUpper();
    if (upper != word && parsed.mode != driver::RunMode::Install) {
        QStringList changed = arguments;
        changed.first() = upper;
        FUZZ_CHECK(driver::parseCommandLine(changed).mode != parsed.mode, shown);
    }
}

void checkLabel(FuzzedDataProvider &data)
{
    // Any label: the pieces are cut from it, never made up.
    const QString label = text(data, 200);
    const driver::PluginLabel anyLabel = driver::splitPluginLabel(label);
    FUZZ_CHECK(label.contains(anyLabel.keyword), label);
    FUZZ_CHECK(label.endsWith(anyLabel.applicationFolder), label);

    // A well-formed label: the name holds no "(", the folder no ")"; the keyword may hold both.
    QString name = text(data, 40);
    name.remove('(');
    name.remove(')');
    const QString keyword = text(data, 30);
    QString folder = text(data, 80);
    folder.remove(')');
    const driver::PluginLabel split = driver::splitPluginLabel(name + "(" + keyword + ") " + folder);
    FUZZ_CHECK(split.keyword == keyword, name + "|" + keyword + "|" + folder);
    FUZZ_CHECK(split.applicationFolder == folder, name + "|" + keyword + "|" + folder);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::initApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    checkModes(data);
    checkLabel(data);
    return 0;
}
