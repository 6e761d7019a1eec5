// The information window: the program's name and version, the author credit, a contact line, a
// picture and a read-only text about what the program reads and writes. At most one is open;
// the Informations button of the main window opens it through showFormInfo().
#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace quillmere::ui {

// The information text exactly as the window holds it, every line ended by CR LF. Copying from
// the window gives these bytes back.
inline constexpr char kInformationText[] = "The program reads a standard Winsite index, \r\n"
                                           "which could be:\r\n"
                                           "- The complete INDEX (win95/INDEX)\r\n"
                                           "- A directory index (ex. win95/sounds/index)\r\n"
                                           "- The Last100Uploads file <new feauture!>\r\n"
                                           "and produces a new index. It can also convert a \r\n"
                                           "Win3 or NT index. \r\n"
                                           "You can choose from two output styles:\r\n"
                                           "1) Fixed Width, with fields aligned in columns, \r\n"
                                           "separated by spaces\r\n"
                                           "2) Comma Delimited, with fields separated by \r\n"
                                           "commas.\r\n"
                                           "\r\n"
                                           "NOTE: Quillmere cannot  read Unix files, \r\n"
                                           "INDEX must be converted to Ms-dos format, \r\n"
                                           "before proceeding. You can do this by opening \r\n"
                                           "the file with Internet Explorer and saving it as \r\n"
                                           "another file.\r\n"
                                           "\r\n"
                                           "See readme.txt for more informations. Send bug \r\n"
                                           "reports, suggestions and donations to the above \r\n"
                                           "address.\r\n";

// Shows the single information window, creating it from its design when none is open. The
// window has no owner and is not modal; closing it deletes it, so the next call makes a fresh
// one in its initial state.
void showFormInfo();

class FormInfo : public QWidget {
    Q_OBJECT

public:
    FormInfo();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Command1_Click();
    // The faces and sizes of the design, for the density of the window's screen.
    void applyFonts();

    QPlainTextEdit* m_infoText;
    QLabel* m_label1;
    QLabel* m_label2;
    QLabel* m_label3;
    QLabel* m_picture1;
    QPushButton* m_command1;
};

} // namespace quillmere::ui
