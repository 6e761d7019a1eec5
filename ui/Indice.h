// `Indice`, the main window: the two file names, the output style, the status label `Stato`
// and the Transform, Informations and Exit buttons. It runs a conversion on a thread of its own
// (ConversionBridge) and shows what the conversion tells, so that it stays live while the
// conversion works.
#pragma once

#include "ConversionBridge.h"
#include "WindowServices.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <quillmere/Conversion.h>
#include <string>

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace quillmere::ui {

class FileNameBox;
class StatusLabel;

class Indice : public QWidget, private ConversionView {
    Q_OBJECT

public:
    // Builds the window from its design. Without `services` it uses the Qt ones; tests pass a
    // scripted stand-in, which must outlive the window. The window deletes itself when it is
    // closed (unloaded), so create it with new.
    explicit Indice(WindowServices* services = nullptr);
    ~Indice() override;

    // Fills in the two names, as typing them would; used for the names on the command line. The
    // focus goes where the user goes on from them: the Output box when only the input is given.
    void setFileNames(const QString& input, const QString& output);

    // Converts `indice_orig` into `nuovo_indice` in the selected style, reporting every
    // failure to the user; false when the conversion stopped at one of its checks or was
    // cancelled. The window goes on painting and answering meanwhile, but nothing changes the
    // names or the style, nor starts another conversion; Escape cancels.
    bool Trasforma(const std::string& indice_orig, const std::string& nuovo_indice);

    // Whether a conversion is running.
    bool converting() const { return m_bridge.running(); }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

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
    // Holds the names and the style as they are while a conversion runs, or lets them go.
    void holdControls(bool held);

    // What the conversion tells, on the window's thread.
    void conversionStarted() override;
    void conversionProgress(const Progress& progress) override;
    void conversionSaving() override;
    bool askKeepPartial(std::string_view file, const Reason& reason, bool deletable) override;
    void showFailure(Failure failure, std::string_view file, const Reason& reason) override;
    void noteNotRemoved(std::string_view file, const Reason& reason) override;
    void restorePointer();

    // A result or failure box, with what the conversion said about files since the last box.
    int showBox(const QString& prompt, int style, const QString& title);

    std::unique_ptr<WindowServices> m_ownServices;
    WindowServices& m_services;

    // The controls, each with the design's name as its object name (in the comment beside it).
    QLabel* m_inputLabel;           // "Label1"
    FileNameBox* m_inputName;       // "InputFile"
    QPushButton* m_chooseInput;     // "ApriCDinput"
    QLabel* m_outputLabel;          // "Label2"
    FileNameBox* m_outputName;      // "OutputFile"
    QPushButton* m_chooseOutput;    // "ApriCDoutput"
    QGroupBox* m_format;            // "Formato"
    QRadioButton* m_fixedWidth;     // "LarghFissa"
    QRadioButton* m_commaDelimited; // "CommaDel"
    QWidget* m_outline;             // "Shape1"
    QLabel* m_programName;          // "Label3"
    QLabel* m_credit;               // "Label4"
    StatusLabel* m_status;          // "Stato"
    QPushButton* m_transform;       // "Esecuzione"
    QPushButton* m_info;            // "Info"
    QPushButton* m_exit;            // "Uscita"

    // The window's file dialog objects, `SelezOriginale` and `SelezOutput`.
    FileChooser m_inputDialog;
    FileChooser m_outputDialog;

    // Lines for the next box's informative text, each naming a file and the reason it failed.
    QStringList m_details;

    ConversionBridge m_bridge;
    // The output of the conversion running, as the user gave it.
    std::string m_output;
    bool m_waitPointer = false;
    bool m_closeWhenDone = false;
    bool m_keptPartial = false;
    QElapsedTimer m_runTime;
};

} // namespace quillmere::ui
