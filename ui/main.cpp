// quillmere: the window program. It creates the main window from its design and shows it, with
// the file names given on the command line filled in; the program ends when its last window has
// been closed.
#include "EarlyFonts.h"
#include "Indice.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <quillmere/Program.h>
#include <quillmere/Version.h>
#include <string>
#include <string_view>

namespace {

struct FileNames {
    QString input;
    QString output;
};

// Whether the command line asks only for help or the version, which need no desktop.
bool asksForInformation(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        for (const char* option : {"-h", "-?", "--help", "--help-all", "-v", "--version"})
            if (std::strcmp(argv[i], option) == 0)
                return true;
    }
    return false;
}

// Prints help or the version and exits when asked to; otherwise returns the names given.
FileNames parseCommandLine(const QCoreApplication& app) {
    QCommandLineParser parser;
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
    parser.process(app);

    const QStringList names = parser.positionalArguments();
    if (names.size() > 2) {
        std::fprintf(stderr, "quillmere: too many file names (at most INPUT and OUTPUT)\n");
        std::exit(1);
    }
    return {names.value(0), names.value(1)};
}

} // namespace

int main(int argc, char** argv) {
    quillmere::prepareProcess();
    QCoreApplication::setApplicationName(QStringLiteral("quillmere"));
    QCoreApplication::setApplicationVersion(QLatin1String(quillmere::kVersion));
    if (asksForInformation(argc, argv)) {
        const QCoreApplication app(argc, argv);
        // --version in the converter's GNU form: Qt shows the program's name, then this (on
        // standard output, or in a message box where there is no console).
        const std::string text = quillmere::versionText("quillmere");
        const std::string_view afterName = std::string_view(text).substr(sizeof "quillmere");
        QCoreApplication::setApplicationVersion(QString::fromUtf8(
            afterName.data(), static_cast<qsizetype>(afterName.size() - 1))); // no line end
        parseCommandLine(app);
    }

    // The font system starts beside Qt's own start, on the other processor.
    quillmere::ui::EarlyFonts fonts;
    // The window system's own options (-platform, -display ...) are taken out first.
    QApplication app(argc, argv);
    const FileNames names = parseCommandLine(app);
    fonts.wait();
    auto* window = new quillmere::ui::Indice;
    window->setFileNames(names.input, names.output);
    window->show();
    return QApplication::exec();
}
