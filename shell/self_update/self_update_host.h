#pragma once

#include <sys/types.h>

#include <QString>
#include <QStringList>

namespace portlex {

class TEmWeb_Form;

// What the self-update needs from the main window and the program.
class SelfUpgradeHost {
  public:
    virtual ~SelfUpgradeHost() = default;
    // The program's folder with a trailing "/".
    virtual QString ProgramFolder() = 0;
    // The process arguments without the program name.
    virtual QStringList ProcessArguments() = 0;
    virtual bool VerboseLog() = 0;
    // A stamped line in the daily log.
    virtual void Log(const QString& line) = 0;
    // The running program's file.
    virtual QString RunningProgramFile();
    // Starts a program with an argument list (never through a shell); the process id, or 0
    // with `error` set to an errno value.
    virtual pid_t StartProgram(const QString& program, const QStringList& arguments,
                               const QString& workingFolder, int* error);
    // Tells the application to quit.
    virtual void Quit();
};

// The host of the main window.
class MainWindowUpgradeHost : public SelfUpgradeHost {
  public:
    explicit MainWindowUpgradeHost(TEmWeb_Form& window) : window_(window) {}
    QString ProgramFolder() override;
    QStringList ProcessArguments() override;
    bool VerboseLog() override;
    void Log(const QString& line) override;

  private:
    TEmWeb_Form& window_;
};

}  // namespace portlex
