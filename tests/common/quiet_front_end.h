#pragma once

#include "update/chunk_download.h"

namespace portlex::test {

// A download front end that shows nothing: it keeps the position and reports `maximum`.
class QuietFrontEnd : public TDownloadFrontEnd {
  public:
    explicit QuietFrontEnd(qint64 maximum = 0) : maximum_(maximum) {}

    TNewIDHttp http;
    qint64 position = 0;
    TNewIDHttp& Http() override { return http; }
    qint64 ProgressPosition() const override { return position; }
    void SetProgressPosition(qint64 value) override { position = value; }
    qint64 ProgressMaximum() const override { return maximum_; }
    void SetHintText(const QString&) override {}
    void ShowFileName(const QString&) override {}
    void SetRateText(const QString&) override {}
    void SetBusyCursor(bool) override {}
    void ProcessMessages() override {}

  private:
    qint64 maximum_;
};

}  // namespace portlex::test
