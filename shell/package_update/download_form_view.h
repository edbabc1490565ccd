#pragma once

#include <QString>

#include "update/chunk_download.h"

namespace portlex {

// What a download form lends the download engine beyond the chunk download's front end.
class DownloadFormView : public TDownloadFrontEnd {
  public:
    virtual void SetProgressMaximum(qint64 maximum) = 0;
    virtual void SetStopEnabled(bool enabled) = 0;
    virtual void StartAnimation() = 0;
    // Called once the list is loaded, before the first download: a form with a client of
    // its own sets it up here.
    virtual void PrepareClient() {}
    // Closes the form with OK (true) or Cancel.
    virtual void CloseForm(bool ok) = 0;
};

}  // namespace portlex
