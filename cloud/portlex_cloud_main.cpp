// portlex-cloud: serves the local cloud from a data folder.
//
//   portlex-cloud [--data FOLDER] [--listen HOST:PORT] [--log]
//
// The address defaults to the configured cloud host (port 0: a free port, named in the line
// printed once it listens), the folder to "cloud-data" in the current folder. With --log every
// request line and service body goes to standard error, passwords, login GUIDs and tokens masked.

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <pthread.h>
#include <signal.h>

#include <cstdio>

#include "cloud/local_cloud.h"
#include "platform/settings.h"

namespace {

// "portlex-cloud: GET /path?query", with every password, login GUID and token masked.
void LogRequest(const portlex::cloud::CloudRequest& request) {
    const QString line = portlex::cloud::RequestLogLine(request);
    std::fprintf(stderr, "portlex-cloud: %s\n", qPrintable(line));
    std::fflush(stderr);
}

// "portlex-cloud: service docman rnvdoc.checkin (ann): <body>", secrets already masked; the
// user when the login GUID names one.
void LogServicePost(const portlex::cloud::ServicePost& post) {
    const QString user = post.user.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(post.user);
    std::fprintf(stderr, "portlex-cloud: service %s %s.%s%s: %s\n", qPrintable(post.service),
                 qPrintable(post.classId), qPrintable(post.action), qPrintable(user),
                 qPrintable(post.body));
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString data = QStringLiteral("cloud-data");
    QString listen = portlex::platform::SettingText(portlex::platform::kCloudHost);
    bool log = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--data") && i + 1 < args.size()) {
            data = args[++i];
        } else if (args[i] == QLatin1String("--listen") && i + 1 < args.size()) {
            listen = args[++i];
        } else if (args[i] == QLatin1String("--log")) {
            log = true;
        } else {
            std::fprintf(stderr,
                         "usage: portlex-cloud [--data FOLDER] [--listen HOST:PORT] [--log]\n");
            return 2;
        }
    }
    const qsizetype colon = listen.lastIndexOf(u':');
    bool ok = false;
    const int port = colon < 0 ? 0 : listen.mid(colon + 1).toInt(&ok);
    if (!ok || port < 0 || port > 65535) {
        std::fprintf(stderr, "portlex-cloud: not a HOST:PORT address: %s\n", qPrintable(listen));
        return 2;
    }
    const QString host = listen.left(colon);
    // The serving threads inherit the blocked signals; this thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    portlex::cloud::LocalCloud cloud(QDir(data).absolutePath());
    if (log) {
        cloud.SetRequestLog(LogRequest);
        cloud.SetServicePostLog(LogServicePost);
    }
    const int bound = cloud.Start(host, port);
    if (bound == 0) {
        std::fprintf(stderr, "portlex-cloud: cannot listen on %s\n", qPrintable(listen));
        return 1;
    }
    std::fprintf(stderr, "portlex-cloud: serving %s on http://%s:%d/\n",
                 qPrintable(QDir(data).absolutePath()), qPrintable(host), bound);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    cloud.Stop();
    return 0;
}
