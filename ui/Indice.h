// `Indice`, the main window: the two file names, the output style, the status label `Stato`
// and the Transform, Informations and Exit buttons. It runs a conversion on a thread of its own
// and shows what the conversion tells, so that it stays live while the conversion works.
#pragma once

#include "WindowServices.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <memory>
#include <quillmere/Conversion.h>
#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace quillmere::ui {

class Indice : public QWidget {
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
    // failure to the user; false when the conversion stopped at one of its checks or was
    // cancelled. The window goes on painting and answering meanwhile, but takes no input that
    // could start another conversion or change the names or the style; Escape cancels.
    bool Trasforma(const std::string& indice_orig, const std::string& nuovo_indice);

    // Whether a conversion is running.
    bool converting() const { return m_converting; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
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

    // What the conversion tells, on the window's thread (WindowEvents brings it here).
    class WindowEvents;
    void conversionStarted();
    // `now`: also when the last caption showed a moment ago.
    void showProgress(bool now = false);
    bool askKeepPartial(const QString& file, const QString& reason);
    void showFailure(Failure failure, const QString& file, const QString& reason);
    void noteNotRemoved(const QString& file, const QString& reason);
    void restorePointer();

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

    // The conversion running, if any: set from the window to stop it.
    std::atomic<bool> m_cancel{false};
    bool m_converting = false;
    bool m_waitPointer = false;
    bool m_closeWhenDone = false;
    bool m_keptPartial = false;
    QElapsedTimer m_runTime;
    QElapsedTimer m_captionShown;
    bool m_captionDue = false;
    // Where the conversion last said it was: kept by the conversion's thread, shown by the
    // window's when it gets to it, so that a fast conversion never queues more than one caption.
    struct LatestProgress;
    std::unique_ptr<LatestProgress> m_progress;
};

} // namespace quillmere::ui
