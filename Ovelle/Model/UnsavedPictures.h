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

// The page pictures of each test that aren't yet safe: those handed to the file queue and
// not yet written, those that couldn't be written (a full disk), those written since
// the test's last save, which no saved file names yet, and those the test no longer
// names, which its saved file may still name.
//
// A picture handed over is, at every moment until a saved file names it, on the disk or
// here in memory, whatever fails: its bytes are dropped only once its file is in place,
// and held again before its file is taken off the disk. So the sheets show their scans
// all along, and a saved test never names a picture that is in neither place.
// - A picture whose write fails stays held, and every save of its test writes the held
//   pictures again first: once there is room, the next save puts them all on the disk.
//   `writeHeld` does the same without a save, for a job about to start or a quit.
// - When a save of the test fails, the pictures written for it since its last save are
//   taken off the disk and held too: start-up keeps pictures newer than the test's file,
//   since a save still to come may name them, so every failed attempt would leave its
//   pictures on a disk that is already full. Only as many are taken off as the bound on
//   held bytes allows; one past it, or one that can't be read back, stays on the disk,
//   never lost. A picture the test's file in place names is never taken off.
// - When a save lands, the pictures written before it are named by it and leave the
//   list; held ones stay held until they are written.
// - A picture the test no longer names (a rescan's old sheet, a deleted sheet) is
//   released: its file goes only once a save of the test that doesn't name it has
//   landed, so a saved file never names a picture taken off the disk, whether the save
//   comes late, fails, or never comes (a crash). One held in memory that no file of the
//   test can name goes at once.
//
// `handOver` is called from the GUI thread, the writes, releases, removals and saves from
// the file queue's thread (and at quit from the GUI thread, once the queue is idle), the
// lookups from any thread.
class UnsavedPictures {
public:
    // Held pictures are bounded by `heldBound` bytes: past it, jobs that make pictures
    // are refused (AppModel), and a failed save takes no more off the disk.
    explicit UnsavedPictures(qsizetype heldBound);

    // Pictures of the test given to the file queue: kept here until their file is in
    // place. The pictures `replaced` (a page's old picture, when it is read again) are
    // released once all of these are on the disk: until then they are the only copy of
    // their page on the disk.
    void handOver(const QUuid& examID, const std::map<QUuid, QByteArray>& pictures,
                  const std::vector<QUuid>& replaced = {});
    // Writes the handed-over pictures of the test among `pictures`, each on its own, so
    // that those that land go from memory and those that don't stay held. The reason of
    // the last write that failed; none when all landed.
    std::optional<QString> writeHandedOver(const LibraryStore& store, const Exam& exam,
                                           const std::vector<QUuid>& pictures);
    // Writes the test's held pictures again, each on its own: those that land leave
    // memory and are written since the test's last save. The reason of the last write
    // that failed; none when all landed (or none was held).
    std::optional<QString> writeHeld(const LibraryStore& store, const Exam& exam);
    // The test no longer names these pictures. Each leaves the disk with the first save
    // of the test that lands without naming it; one held in memory that no saved file of
    // the test names is dropped now.
    void release(const QUuid& examID, const std::vector<QUuid>& pictures);
    // The test was deleted with all its files.
    void forget(const QUuid& examID);

    // A picture of the test: its bytes in memory, else its file as `store` reads it. One
    // look under the lock that every move between memory and the disk takes, so a picture
    // moved meanwhile is found either way. None when it is in neither place.
    std::optional<QByteArray> picture(const LibraryStore& store, const Exam& exam, const QUuid& picture) const;

    // How many pictures of the test are held because they aren't on the disk (handed-over
    // pictures not yet tried are not counted).
    int heldCount(const QUuid& examID) const;
    // The same over every test.
    int heldCount() const;
    // The tests with held pictures.
    std::vector<QUuid> testsHolding() const;
    // The bytes of every test's held pictures, and whether they are past the bound.
    qsizetype heldBytes() const;
    bool pastBound() const;
    // Why pictures came to be held last (a picture write or a save that failed, in the
    // store's words); none before any failed.
    std::optional<QString> lastError() const;

    struct SaveOutcome {
        ExamLibrary::SaveOutcome document = std::monostate{};
        // Held pictures couldn't all be written, though the document was saved: the
        // reason. None otherwise.
        std::optional<QString> pictures;
        // The test's pictures held after the save.
        int held = 0;
        // Pictures came to be held since the test's last save that said so: the teacher
        // hasn't been told of them yet. Cleared by the save that returns it (the caller
        // tells).
        bool news = false;
    };
    // Saves the document through `store`: the test's held pictures are written first.
    // When the save lands, the released pictures it doesn't name leave the disk. When it
    // fails, the pictures written for the test since its last save are read back, held
    // (within the bound) and removed from the disk, but for those the file in place
    // names; released ones that nothing names are only removed. A save that failed once
    // its new file was in place (ExamLibrary::SaveOutcome::inPlace) is a failure to tell,
    // but takes nothing away: what the file names stays, and so do released pictures,
    // which the old file may name again should the rename not outlast a power cut. Held
    // pictures that still couldn't be written stay held either way.
    SaveOutcome save(const LibraryStore& store, const ExamDocument& document);

private:
    struct Replacement {
        std::set<QUuid> waiting;    // new pictures not yet on the disk
        std::vector<QUuid> old;     // released once none is waiting
    };
    struct Pictures {
        std::map<QUuid, QByteArray> handedOver;  // given to the file queue, not yet tried
        std::map<QUuid, QByteArray> held;        // off the disk: a write failed, or taken off
        std::set<QUuid> written;                 // on the disk, named by no saved file yet
        // Held pictures that the test's file in place names: a save of this run put it
        // there while they were held. Once written, they are never taken off the disk.
        std::set<QUuid> inFile;
        std::set<QUuid> released;                // named no more; off the disk at the next save
        std::vector<Replacement> replacements;
        bool news = false;                       // held ones the teacher hasn't been told of
        bool empty() const
        {
            return handedOver.empty() && held.empty() && written.empty() && released.empty()
                && replacements.empty();
        }
    };
    // Under m_mutex: moves a picture into `held`.
    void hold(Pictures& test, const QUuid& picture, QByteArray bytes);
    // Under m_mutex: drops a held picture's bytes.
    void dropHeld(Pictures& test, const QUuid& picture);
    // Under m_mutex: a picture of the test is on the disk: it is written since the last
    // save, and the old pictures it was the last to replace are released.
    void landed(Pictures& test, const QUuid& picture);
    // Under m_mutex: releases pictures of the test (see `release`).
    void releaseLocked(Pictures& test, const std::vector<QUuid>& pictures);
    // Under m_mutex: drops the test's entry once nothing of it is left.
    void tidy(const QUuid& examID);

    const qsizetype m_heldBound;
    mutable std::mutex m_mutex;
    std::map<QUuid, Pictures> m_tests;
    qsizetype m_heldBytes = 0;
    std::optional<QString> m_lastError;
};
