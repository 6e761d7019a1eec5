// quillmere: the window program. It creates the main window from its design and shows it;
// the program ends when its last window has been closed.
#include "Indice.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    (new quillmere::ui::Indice)->show();
    return QApplication::exec();
}
