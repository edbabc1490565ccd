#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QWidget;

// The version dialog asked before a check-in: automatic or own version text, the reason of
// the update, whether to replace the current version and whether to keep the document
// checked out.
namespace portlex {

class TBizObject;

class TVerSetForm : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kMaxReasonLength = 512;
    static constexpr int kTallHeight = 352;
    static constexpr int kShortHeight = 250;

    explicit TVerSetForm(TBizObject* document, QWidget* parent = nullptr);

    TBizObject* Document() const { return document_; }
    // The attachment button: 352 pixels high becomes 250, anything else 352 (never less than
    // the layout needs).
    void ToggleAttachHeight();

    QGroupBox* gbVersion;
    QRadioButton* rbAutoVersion;
    QRadioButton* rbSelfDefineVersion;
    QLineEdit* edtCustom;
    QCheckBox* cbRelaceCurrentVersion;
    QCheckBox* cbKeepCheckout;
    QLabel* lblUpdateReason;
    QPlainTextEdit* mmUpdateReason;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QToolButton* SbtnAttach;
    QCheckBox* cbZipCheckFile;
    QWidget* pltop;

  private:
    void UseOwnVersion(bool own);
    void ReplaceCurrentToggled(bool checked);
    void LimitReason();
    void OkClicked();

    TBizObject* document_;
};

// Runs the dialog for a check-in of `document` (may be null); a TRNVDoc that has not been
// loaded is selected first (its failure is raised and no dialog shows). OK: `version` is the own
// version text (empty for the automatic version), `reason` the memo, and the two flags take
// the boxes' states; true. Cancel or close: false, nothing written.
bool ShowVerSetDialog(const QString& title, QString& version, QString& reason, bool& replaceCurrent,
                      bool& keepCheckout, TBizObject* document, bool showKeepCheckout);

}  // namespace portlex
