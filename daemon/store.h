#pragma once
// Where the daemon keeps its state: <state dir>/zorqa.conf (one ZorqaConfig in wire
// encoding, replaced atomically), <state dir>/events.log (length-delimited event
// records, appended), one sparse backing image per drive under <state dir>/drives,
// and the metadata copy of the configuration near the end of every PD's image.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "daemon/inventory.h"
#include "daemon/model.h"
#include "internal/zqoutput/status.h"

namespace zqdaemon {

class Store {
public:
    // `host_root`: when not empty, every drive also appears as <host_root>/dev/<name>
    // (a link to its image) with a matching <host_root>/sys/block/<name> entry.
    Store(std::string state_dir, std::string host_root);

    // Creates the state directory, the drive images (sparse, the drive's size, owner
    // only) and the host entries, and removes temporary files a killed daemon left
    // behind. Call only while holding the state directory's lock. Never touches
    // anything outside the state dir and host root.
    zqoutput::Status prepare(const std::vector<Drive>& inventory);

    // The stored state; nullopt when there is none yet; an error (and nothing
    // changed on disk) when a file does not decode. The one repair it makes is to
    // cut a torn last record off events.log, which it reports in notices().
    zqoutput::Result<std::optional<ModelState>> load();

    // After a load that found a configuration: clears the metadata header of every
    // drive that is not one of its PDs (a crash between saving the configuration and
    // the copies can leave a stale one). Without a stored configuration the copies
    // are left alone: they are what a configuration restore reads.
    zqoutput::Status clear_stale_metadata(const ModelState& state, const std::vector<Drive>& inventory);

    // What load() repaired, one sentence each, for the operator.
    const std::vector<std::string>& notices() const { return m_notices; }

    // Writes the configuration (epoch + 1), new events and the metadata copies.
    zqoutput::Status save(const ModelState& state, const std::vector<Drive>& inventory, int64_t now_s);

    std::string config_path() const { return m_dir + "/zorqa.conf"; }
    std::string events_path() const { return m_dir + "/events.log"; }
    // The backing image of a drive.
    std::string image_path(const Drive& drive) const;
    uint64_t epoch() const { return m_epoch; }

private:
    zqoutput::Status remove_stale_temporaries();
    zqoutput::Status write_events(const ModelState& state);
    zqoutput::Status write_metadata(const std::string& config, const ModelState& state,
                                    const std::vector<Drive>& inventory, int64_t now_s);

    std::string m_dir;
    std::string m_host_root;
    uint64_t m_epoch = 0;
    uint64_t m_events_upto = 0;              // highest event ID in events.log
    size_t m_events_written = 0;             // records in events.log
    uint64_t m_events_first = 0;             // ID of its first record
    std::set<std::string> m_metadata_guids;  // drives that carry a copy
    std::vector<std::string> m_notices;
};

// Writes `data` to `path` through a temporary file, fsync and rename, so that a
// reader sees the old or the new content, never a mix.
zqoutput::Status WriteFileAtomically(const std::string& path, const std::string& data, unsigned mode);

}  // namespace zqdaemon
