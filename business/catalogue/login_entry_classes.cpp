/*
 * Defines the property tables of the two login entry classes. Their constructors are defaulted,
 * and the fields start value-initialised.
 */
#include "business/catalogue/login_entry_classes.h"

namespace portlex {

PORTLEX_BIZ_DEFINE_CLASS(TClientCache, TBizObject, PORTLEX_TCLIENTCACHE_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVServiceurl, TBizObject, PORTLEX_TRNVSERVICEURL_PROPS)

TClientCache::TClientCache() = default;

TRNVServiceurl::TRNVServiceurl() = default;

}  // namespace portlex
