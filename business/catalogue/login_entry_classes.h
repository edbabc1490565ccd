#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

#include "business/biz_object.h"

// The two entry classes of the login: a client cache file's name and digest, and one service
// URL. They name no service of their own.
namespace portlex {

#define PORTLEX_TCLIENTCACHE_PROPS(P, A) \
    P(cachename, WideString)             \
    P(cachemd5, WideString)              \
    P(updated, Integer)

class TClientCache : public TBizObject {
    PORTLEX_BIZ_CLASS(TClientCache, TBizObject, PORTLEX_TCLIENTCACHE_PROPS)
  public:
    TClientCache();
};

#define PORTLEX_TRNVSERVICEURL_PROPS(P, A) \
    P(Id, Integer)                         \
    P(servicename, WideString)             \
    P(url, WideString)

class TRNVServiceurl : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVServiceurl, TBizObject, PORTLEX_TRNVSERVICEURL_PROPS)
  public:
    TRNVServiceurl();
};

}  // namespace portlex
