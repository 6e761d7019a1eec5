// `Indice`, the main window: the two file names, the output style, the status label `Stato`
// and the Transform, Informations and Exit buttons. It is also the window that a conversion
// talks to, through the engine's ConversionWindow.
#pragma once

#include "ConversionWindow.h"
#include "WindowServices.h"

#include <QWidget>
#include <memory>
#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace quillmere::ui {

class Indice : public QWidget, private ConversionWindow {
    Q_OBJECT

public:
    // Builds the window from its design. Without `services` it uses the Qt ones; tests pass a
    // scripted stand-in, which must outlive the window. The window deletes itself when it is
    // closed (unloaded), so create it with new.
    explicit Indice(WindowServices* services = nullptr);
    ~Indice() override;

    // Fills in the two names, as typing them would; used for the names on the command line.
    void setFileNames(const QString& input, const QString& output);

    // Converts `indice_orig` into `nuovo_indice` in the selected style, reporting every
    // failure to the user; false when the conversion stopped at one of its checks.
    bool Trasforma(const std::string& indice_orig, const std::string& nuovo_indice);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The faces and sizes of the design, for the density of the window's screen.
    void applyFonts();

    void ApriCDinput_Click();
    void ApriCDoutput_Click();
    void InputFile_Change();
    void OutputFile_Change();
    void Esecuzione_Click();
    void Info_Click();
    void Uscita_Click();

    // Enables `Esecuzione` exactly while both names are non-empty.
    void applyEnablingRule();

    // ConversionWindow
    int messageBox(std::string_view prompt, int style, std::string_view title) override;
    void setStatusCaption(std::string_view caption) override;
    void repaintStatus() override;
    void stillConverting() override;
    void setMousePointer(int pointer) override;
    bool larghFissa() override;

    std::unique_ptr<WindowServices> m_ownServices;
    WindowServices& m_services;

    QLabel* Label1;
    QLineEdit* InputFile;
    QPushButton* ApriCDinput;
    QLabel* Label2;
    QLineEdit* OutputFile;
    QPushButton* ApriCDoutput;
    QGroupBox* Formato;
    QRadioButton* LarghFissa;
    QRadioButton* CommaDel;
    QWidget* Shape1;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Stato;
    QPushButton* Esecuzione;
    QPushButton* Info;
    QPushButton* Uscita;

    FileChooser SelezOriginale;
    FileChooser SelezOutput;
};

} // namespace quillmere::ui
