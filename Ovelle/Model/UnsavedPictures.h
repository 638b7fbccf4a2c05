#pragma once

#include "Model/LibraryStore.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

// The page pictures written for a test since its last save, and what becomes of them
// when a save of it fails.
//
// A grading job writes its pictures first and the test that names them after. When that
// save fails (a full disk), the pictures are newer than the test's file, and start-up
// keeps such pictures, since a save still to come may name them: every failed attempt
// would leave its pictures on a disk that is already full. So when a save fails, the
// pictures written for the test since its last save are taken off the disk and held here
// in memory (the sheets still show them), and written again just before the test's next
// save. A picture that a saved file of the test names is never among them: a save that
// lands clears the test's list.
//
// Changed only from the file queue's thread (and at quit, from the GUI thread once the
// queue is idle); `heldPicture` may be called from any thread.
class UnsavedPictures {
public:
    // Pictures of the test were written, or tried (some may be missing).
    void written(const QUuid& examID, const std::vector<QUuid>& pictures);
    // Pictures of the test were removed: none of them is held or written again.
    void removed(const QUuid& examID, const std::vector<QUuid>& pictures);
    // The test was deleted with all its files.
    void forget(const QUuid& examID);

    // A picture of the test taken off the disk after a failed save; none otherwise.
    std::optional<QByteArray> heldPicture(const QUuid& examID, const QUuid& picture) const;
    // How many pictures of the test are held in memory.
    int heldCount(const QUuid& examID) const;

    struct SaveOutcome {
        ExamLibrary::Outcome document = std::monostate{};
        // The held pictures couldn't be written again, though the document was saved:
        // the system's reason. None otherwise (a failed save holds them again).
        std::optional<QString> pictures;
    };
    // Saves the document through `store`: the test's held pictures are written first.
    // When the save fails, every picture written for the test since its last save is read
    // back, held, and removed from the disk (one that can't be read back is left there,
    // never lost); when it lands, the test's list is cleared.
    SaveOutcome save(const LibraryStore& store, const ExamDocument& document);

private:
    struct Pictures {
        std::set<QUuid> written;            // on the disk, named by no saved file yet
        std::map<QUuid, QByteArray> held;   // off the disk, after a failed save
    };
    mutable std::mutex m_mutex;
    std::map<QUuid, Pictures> m_tests;
};
