#pragma once

// The document service ("docman", class "rnvdoc") of the local cloud: the lock and the
// revisions of documents/<docid>.txt (document_files.h), for the user that the post's login
// GUID names (SessionUser).
//
//   checkout      locks the document and the sub-drawings the request lists (Locked 2,
//                 UserId, Location); refused when another user holds one of them
//   undocheckout  unlocks it; refused when another user holds it
//   checkin       takes the uploaded file fileman/<TmpFileName> (its CRC32 must match) as a
//                 new revision (Flag 2, stored as fileman/doc<id>.r<rev>) or over the current
//                 one (Flag 3); answers the new Rev and FileTime; unlocks it unless the
//                 request's Locked is 2; refused when another user holds it
//   insert        a new document (the next free id, Rev 1) with the request's DocName
//   select        the document with the record's values (no login needed)
//
// Each answers the document as the request sent it, with the values the service keeps.
//
// An answer file services/docman/<classid>.<action>.xml answers in their place, as it does
// for every other class.
namespace portlex::cloud {

class LocalCloud;

void AddDocumentService(LocalCloud& cloud);

}  // namespace portlex::cloud
