// `Indice`, the main window: the two file names, the output style, the status label `Stato`
// and the Transform, Informations and Exit buttons. It is also the window that a conversion
// talks to, through the engine's ConversionWindow.
#pragma once

#include "ConversionWindow.h"
#include "WindowServices.h"

#include <QStringList>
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
    bool fixedWidthSelected() override;
    void explainFailure(std::string_view file, std::string_view reason) override;
    void outputNotRemoved(std::string_view name, std::string_view reason) override;

    // A result or failure box, with what the conversion said about files since the last box.
    int showBox(const QString& prompt, int style, const QString& title);

    std::unique_ptr<WindowServices> m_ownServices;
    WindowServices& m_services;

    // The controls, each with the design's name as its object name (in the comment beside it).
    QLabel* m_inputLabel;           // "Label1"
    QLineEdit* m_inputName;         // "InputFile"
    QPushButton* m_chooseInput;     // "ApriCDinput"
    QLabel* m_outputLabel;          // "Label2"
    QLineEdit* m_outputName;        // "OutputFile"
    QPushButton* m_chooseOutput;    // "ApriCDoutput"
    QGroupBox* m_format;            // "Formato"
    QRadioButton* m_fixedWidth;     // "LarghFissa"
    QRadioButton* m_commaDelimited; // "CommaDel"
    QWidget* m_outline;             // "Shape1"
    QLabel* m_programName;          // "Label3"
    QLabel* m_credit;               // "Label4"
    QLabel* m_status;               // "Stato"
    QPushButton* m_transform;       // "Esecuzione"
    QPushButton* m_info;            // "Info"
    QPushButton* m_exit;            // "Uscita"

    // The window's file dialog objects, `SelezOriginale` and `SelezOutput`.
    FileChooser m_inputDialog;
    FileChooser m_outputDialog;

    // Lines for the next box's informative text, each naming a file and the reason it failed.
    QStringList m_details;
};

} // namespace quillmere::ui
