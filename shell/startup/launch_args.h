#pragma once

#include <QString>
#include <QStringList>

// The command-line vocabulary of portlex: switches and URL-protocol texts.
namespace portlex {

inline constexpr char kLoginPrefix[] = "portlex://login/?";
inline constexpr char kActionPrefix[] = "portlex://action/?";
inline constexpr char kMessagePrefix[] = "portlex://message/?";

class LaunchArgs {
  public:
    LaunchArgs() = default;
    // The process arguments without the program name.
    explicit LaunchArgs(QStringList arguments) : arguments_(std::move(arguments)) {}

    const QStringList& arguments() const { return arguments_; }

    bool HasUpgradeSwitch() const;      // an argument equals "upgrade" ignoring case
    bool HasCallFromSysSwitch() const;  // an argument equals "callfromsys=2" ignoring case
    bool HasHideSwitch() const;         // an argument equals "hide" exactly
    bool HasDebugSwitch() const;        // an argument begins with "debug"
    bool HasLocalBplSwitch() const;     // an argument begins with "localbpl"

    // The whole argument (prefix included) that begins with the protocol prefix.
    bool FindLoginArg(QString& argument) const;
    bool FindActionArg(QString& argument) const;
    bool FindMessageArg(QString& argument) const;

    // The value of the first "ip=" item of `text` (split at `separator`), or of the
    // arguments when `text` is empty; the default cloud host when no item names one.
    QString GetServerHost(const QString& text, const QString& separator) const;
    // "&initparam=" plus the value of the first item named "initparam" (ignoring case).
    QString GetInitParamSuffix(const QString& text, const QString& separator) const;

    // Login and action starts keep the main window off the screen.
    bool IsInvisibleStart() const;

  private:
    QStringList ItemsOf(const QString& text, const QString& separator) const;
    bool FindWithPrefix(const char* prefix, QString& argument) const;

    QStringList arguments_;
};

}  // namespace portlex
