// quillmere: the window program. It creates the main window from its design and shows it, with
// the file names given on the command line filled in; the program ends when its last window has
// been closed.
#include "EarlyFonts.h"
#include "Indice.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QStringList>
#include <cstdio>
#include <quillmere/Messages.h>
#include <quillmere/Program.h>
#include <quillmere/Version.h>
#include <string>

namespace {

constexpr const char* kProgram = "quillmere";

// What the command line asks for.
struct CommandLine {
    enum class Action { Open, Help, Version, UsageError };
    Action action = Action::Open;
    QString input;
    QString output;
    QString error;
};

// Qt's own options, which QApplication takes out of the arguments itself (see QGuiApplication
// and QApplication): they are options of this program too, never bad ones. Those that take a
// value take the next argument with them.
const QStringList kQtOptionsWithValue{QStringLiteral("platform"),
                                      QStringLiteral("platformpluginpath"),
                                      QStringLiteral("platformtheme"),
                                      QStringLiteral("plugin"),
                                      QStringLiteral("qwindowgeometry"),
                                      QStringLiteral("geometry"),
                                      QStringLiteral("qwindowicon"),
                                      QStringLiteral("icon"),
                                      QStringLiteral("qwindowtitle"),
                                      QStringLiteral("title"),
                                      QStringLiteral("display"),
                                      QStringLiteral("name"),
                                      QStringLiteral("style"),
                                      QStringLiteral("stylesheet"),
                                      QStringLiteral("session"),
                                      QStringLiteral("qmljsdebugger"),
                                      QStringLiteral("widgetcount"),
                                      QStringLiteral("bg"),
                                      QStringLiteral("background"),
                                      QStringLiteral("fg"),
                                      QStringLiteral("foreground"),
                                      QStringLiteral("btn"),
                                      QStringLiteral("button"),
                                      QStringLiteral("font"),
                                      QStringLiteral("fn"),
                                      QStringLiteral("visual"),
                                      QStringLiteral("ncols"),
                                      QStringLiteral("im"),
                                      QStringLiteral("inputstyle")};
const QStringList kQtFlags{QStringLiteral("reverse"), QStringLiteral("nograb"),
                           QStringLiteral("dograb"),  QStringLiteral("sync"),
                           QStringLiteral("cmap"),    QStringLiteral("testability")};

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Converts a WinSite archive index into a Fixed Width or Comma Delimited "
                       "index, in a window."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("INPUT"),
                                 QStringLiteral("The index file to convert (optional)."),
                                 QStringLiteral("[INPUT"));
    parser.addPositionalArgument(QStringLiteral("OUTPUT"),
                                 QStringLiteral("The file to write (optional)."),
                                 QStringLiteral("[OUTPUT]]"));
    // Qt's single-dash long options, such as -platform xcb.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const QString& name : kQtOptionsWithValue) {
        QCommandLineOption option(name, {}, QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const QString& name : kQtFlags) {
        QCommandLineOption option(name);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// Read before any window system is asked for: a bad option is a usage error, with a display or
// without one.
CommandLine readCommandLine(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    describe(parser);
    CommandLine line;
    if (!parser.parse(arguments)) {
        line.action = CommandLine::Action::UsageError;
        line.error = parser.errorText();
        return line;
    }
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")))
        line.action = CommandLine::Action::Help;
    else if (parser.isSet(QStringLiteral("version")))
        line.action = CommandLine::Action::Version;
    const QStringList names = parser.positionalArguments();
    if (line.action == CommandLine::Action::Open && names.size() > 2) {
        line.action = CommandLine::Action::UsageError;
        line.error = QStringLiteral("too many file names (at most INPUT and OUTPUT)");
    }
    line.input = names.value(0);
    line.output = names.value(1);
    return line;
}

} // namespace

int main(int argc, char** argv) {
    quillmere::prepareProcess();
    QCoreApplication::setApplicationName(QLatin1String(kProgram));
    QCoreApplication::setApplicationVersion(QLatin1String(quillmere::kVersion));
    const CommandLine line = readCommandLine(argc, argv);
    switch (line.action) {
    case CommandLine::Action::Help: {
        // Help names the program as it was started, which only an application object knows.
        const QCoreApplication app(argc, argv);
        QCommandLineParser parser;
        describe(parser);
        parser.showHelp(0);
    }
    case CommandLine::Action::Version:
        // The converter's GNU form: the name, the package and the whole version, the copyright
        // and the licence.
        std::fputs(quillmere::versionText(kProgram).c_str(), stdout);
        return 0;
    case CommandLine::Action::UsageError:
        std::fprintf(stderr, "%s: %s\n%s\n", kProgram, line.error.toLocal8Bit().constData(),
                     quillmere::messages::usageHint(kProgram).c_str());
        return 2;
    case CommandLine::Action::Open:
        break;
    }

    // The font system starts beside Qt's own start, on the other processor.
    quillmere::ui::EarlyFonts fonts;
    // The window system's own options (-platform, -display ...) are taken out first.
    QApplication app(argc, argv);
    fonts.wait();
    auto* window = new quillmere::ui::Indice;
    window->setFileNames(line.input, line.output);
    window->show();
    return QApplication::exec();
}
