#pragma once

// What the evidence screens take of the services: the store that decrypts the files, the
// private folders where a video is decrypted for the desktop's player, and the desktop's
// opener of that file.

#include "evidence/evidence_store.h"
#include "app/link_opener.h"
#include "app/temp_folders.h"

namespace kelvora {

struct EvidenceViewing
{
    EvidenceStore *store = nullptr;
    TempFolders folders = TempFolders();
    // Asks the desktop to open a "file:" address with its default application; false or a
    // throw is a refusal.
    LinkOpener::Launcher open = {};
};

// The desktop's own opener, through its URL handler.
LinkOpener::Launcher desktopFileOpener();

} // namespace kelvora
