// quillmere: the window program. It creates the main window from its design and shows it, with
// the file names given on the command line filled in; the program ends when its last window has
// been closed.
#include "Indice.h"
#include "Version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

namespace {

struct FileNames {
    QString input;
    QString output;
};

// Handles --help and --version before any window exists, so both work without a desktop.
FileNames parseCommandLine(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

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
    parser.process(arguments);

    const QStringList names = parser.positionalArguments();
    if (names.size() > 2) {
        std::fprintf(stderr, "quillmere: too many file names (at most INPUT and OUTPUT)\n");
        std::exit(1);
    }
    return {names.value(0), names.value(1)};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("quillmere"));
    QCoreApplication::setApplicationVersion(QLatin1String(quillmere::kVersion));
    const FileNames names = parseCommandLine(argc, argv);

    QApplication app(argc, argv);
    auto* window = new quillmere::ui::Indice;
    window->setFileNames(names.input, names.output);
    window->show();
    return QApplication::exec();
}
