/*
 * Keeps the daemon's state directory: a protobuf configuration file replaced atomically on each
 * save, a file of length-delimited event records that is appended to when it can be, and one
 * sparse image file per drive into which a metadata block is written at a fixed offset. prepare
 * creates the images and, under a host root, device symlinks and sysfs-style text files. load
 * decodes the configuration and events and cuts off a torn last record. save bumps the epoch and
 * writes the configuration, then the events, then the metadata. The epoch, the event counters and
 * the set of drives holding metadata persist between calls, and load sets them to match the disk.
 */
#include "daemon/store.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "daemon/config_codec.h"
#include "daemon/metadata.h"

namespace fs = std::filesystem;

namespace zqdaemon {

namespace {

// Reads errno when called, so callers build the status before close or unlink can change errno.
zqoutput::Status Errno(const std::string& what) {
    return zqoutput::Status::Plain(fmt::format("{}: {}", what, std::strerror(errno)));
}

// Reads the file as raw bytes; only a failure to open is reported as an error.
zqoutput::Result<std::string> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return zqoutput::Fail(zqoutput::Status::Plain("cannot read " + path));
    }
    std::stringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

// Frames one event as a varint32 byte length followed by the message bytes, the layout ReadLength
// and load parse back. SerializeWithCachedSizes relies on ByteSizeLong having just computed the
// sizes, and Trim flushes the coded stream into out before it is returned.
std::string Delimited(const zqapi::EventInfo& info) {
    std::string out;
    google::protobuf::io::StringOutputStream raw(&out);
    google::protobuf::io::CodedOutputStream coded(&raw);
    coded.WriteVarint32(static_cast<uint32_t>(info.ByteSizeLong()));
    info.SerializeWithCachedSizes(&coded);
    coded.Trim();
    return out;
}

// Checks the stream once after writing, which catches a failed open as well as a failed write.
zqoutput::Status WriteTextFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        return zqoutput::Status::Plain("cannot write " + path.string());
    }
    return {};
}

}  // namespace

// Writes to "<path>.tmp.<pid>" beside the target, fsyncs it, then renames it over the target, so a
// reader sees either the old file or the whole new one. The pid suffix is the name
// remove_stale_temporaries later looks for. On every failure the temporary is unlinked.
zqoutput::Status WriteFileAtomically(const std::string& path, const std::string& data, unsigned mode) {
    std::string tmp = fmt::format("{}.tmp.{}", path, ::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        return Errno("open " + tmp);
    }
    size_t done = 0;
    // write may store fewer bytes than asked, so it loops until all are written; EINTR retries
    // without advancing.
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            auto st = Errno("write " + tmp);
            ::close(fd);
            ::unlink(tmp.c_str());
            return st;
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        auto st = Errno("fsync " + tmp);
        ::close(fd);
        ::unlink(tmp.c_str());
        return st;
    }
    ::close(fd);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        auto st = Errno("rename " + tmp);
        ::unlink(tmp.c_str());
        return st;
    }
    // Syncs the directory so the rename itself is durable; a bare file name has an empty parent
    // and uses ".". A failure to open the directory is not reported.
    std::string dir = fs::path(path).parent_path().string();
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

// Trims trailing slashes so "/x/" becomes "/x" before paths are joined to it; a lone "/" is kept.
Store::Store(std::string state_dir, std::string host_root)
    : m_dir(std::move(state_dir)), m_host_root(std::move(host_root)) {
    while (m_host_root.size() > 1 && m_host_root.back() == '/') {
        m_host_root.pop_back();
    }
}

// A drive without a dev name is named from its nqn, with every character other than letters,
// digits, '.' and '-' turned into '_': "nqn.a:b" becomes "nqn.a_b.img" under drives/.
std::string Store::image_path(const Drive& drive) const {
    std::string name = drive.dev_name();
    if (name.empty()) {
        // Keep only characters that are safe in a file name.
        for (char c : drive.nqn) {
            name += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
        }
    }
    return m_dir + "/drives/" + name + ".img";
}

zqoutput::Status Store::prepare(const std::vector<Drive>& inventory) {
    std::error_code ec;
    fs::create_directories(m_dir + "/drives", ec);
    if (ec) {
        return zqoutput::Status::Plain(fmt::format("cannot create {}/drives: {}", m_dir, ec.message()));
    }
    if (auto s = remove_stale_temporaries(); !s.ok()) {
        return s;
    }
    for (const Drive& d : inventory) {
        // The absolute path keeps the symlinks made under the host root valid wherever they are
        // resolved from.
        std::string img = fs::absolute(image_path(d)).string();
        // Only our own regular image files are ever opened: never a device or a link to one.
        // Owner only: the metadata copy in every PD's image holds the SED keys.
        int fd = ::open(img.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            return Errno("create " + img);
        }
        struct stat st {};
        bool ok = ::fstat(fd, &st) == 0;
        if (ok && !S_ISREG(st.st_mode)) {
            ::close(fd);
            return zqoutput::Status::Plain(fmt::format("{} is not a regular file", img));
        }
        // An existing image with other permission bits is reset to 0600, and its length is set to
        // the capacity whether it was shorter or longer.
        if (ok && (st.st_mode & 07777) != 0600) {
            ok = ::fchmod(fd, 0600) == 0;
        }
        // Sparse: setting the length allocates nothing.
        if (ok && static_cast<uint64_t>(st.st_size) != d.capacity) {
            ok = ::ftruncate(fd, static_cast<off_t>(d.capacity)) == 0;
        }
        if (!ok) {
            auto s = Errno("size " + img);
            ::close(fd);
            return s;
        }
        ::close(fd);

        std::string name = d.dev_name();
        if (m_host_root.empty() || name.empty()) {
            continue;
        }
        std::vector<std::string> dev_names = {name};
        // /dev/nvme3n1 also answers to its controller's name, /dev/nvme3.
        auto n = name.rfind('n');
        // Adds the controller alias only when the name starts with "nvme" and its last 'n' comes
        // after index 4: "nvme3n1" has its last 'n' at index 5 and yields "nvme3", while "nvme3"
        // finds only the 'n' at index 1 and gets no alias.
        if (name.rfind("nvme", 0) == 0 && n != std::string::npos && n > 4) {
            dev_names.push_back(name.substr(0, n));
        }
        fs::create_directories(m_host_root + "/dev", ec);
        for (const std::string& dn : dev_names) {
            fs::path link = m_host_root + "/dev/" + dn;
            // A symlink is replaced because an earlier prepare may have made it; any other
            // existing entry is left in place.
            if (fs::is_symlink(link, ec)) {
                fs::remove(link, ec);
            } else if (fs::exists(link, ec)) {
                continue;  // not ours to replace
            }
            fs::create_symlink(img, link, ec);
            if (ec) {
                return zqoutput::Status::Plain(fmt::format("cannot link {}: {}", link.string(), ec.message()));
            }
        }
        fs::path sys = m_host_root + "/sys/block/" + name;
        fs::create_directories(sys / "device", ec);
        fs::create_directories(sys / "queue", ec);
        if (ec) {
            return zqoutput::Status::Plain(fmt::format("cannot create {}: {}", sys.string(), ec.message()));
        }
        // size is counted in 512-byte sectors: a capacity of 1073741824 bytes gives 2097152. Each
        // value is written with a trailing newline.
        for (const auto& [file, text] : std::vector<std::pair<std::string, std::string>>{
                 {"size", std::to_string(d.capacity / 512)},
                 {"queue/logical_block_size", "512"},
                 {"device/model", d.model},
                 {"device/serial", d.serial},
                 {"device/firmware_rev", d.fw_rev},
                 {"device/numa_node", std::to_string(d.numa_node)},
                 {"device/address", d.address},
                 {"device/subsysnqn", d.nqn},
                 {"wwid", d.nqn},
                 {"nsid", std::to_string(d.nsid)},
             }) {
            if (auto s = WriteTextFile(sys / file, text + "\n"); !s.ok()) {
                return s;
            }
        }
    }
    return {};
}

zqoutput::Status Store::remove_stale_temporaries() {
    // Under the state directory's lock no other writer exists, so every temporary
    // file of an atomic replace is left over from a daemon that was killed.
    std::error_code ec;
    for (const std::string& target : {config_path(), events_path()}) {
        const std::string prefix = fs::path(target).filename().string() + ".tmp.";
        for (const auto& entry : fs::directory_iterator(m_dir, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
                name.find_first_not_of("0123456789", prefix.size()) != std::string::npos) {
                continue;
            }
            if (!entry.is_regular_file(ec) && !entry.is_symlink(ec)) {
                continue;
            }
            // remove returns false without an error when the entry is already gone; only a real
            // error stops the sweep.
            if (!fs::remove(entry.path(), ec) && ec) {
                return zqoutput::Status::Plain(
                    fmt::format("cannot remove {}: {}", entry.path().string(), ec.message()));
            }
        }
        // Also catches a directory that could not be opened, since the iterator reports that
        // through ec.
        if (ec) {
            return zqoutput::Status::Plain(fmt::format("cannot read {}: {}", m_dir, ec.message()));
        }
    }
    return {};
}

namespace {

// Where a state file exists, it must be a regular file: anything else is refused
// rather than read (a FIFO would block) or replaced.
zqoutput::Result<bool> RegularFileExists(const std::string& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a symlink counts as not regular and is refused.
    // not_found is tested before ec because a missing path also sets ec.
    fs::file_status st = fs::symlink_status(path, ec);
    if (st.type() == fs::file_type::not_found) {
        return false;
    }
    if (ec) {
        return zqoutput::Fail(zqoutput::Status::Plain(fmt::format("cannot examine {}: {}", path, ec.message())));
    }
    if (st.type() != fs::file_type::regular) {
        return zqoutput::Fail(
            zqoutput::Status::Plain(fmt::format("{} is not a regular file; it was left untouched", path)));
    }
    return true;
}

// Reads a varint32 at `pos`; nullopt when the bytes end inside it, -1 when it is
// longer than five bytes.
std::optional<int64_t> ReadLength(const std::string& data, size_t& pos) {
    // Takes seven bits per byte over at most five bytes: 0x96 0x01 gives 0x16 | (1 << 7) = 150.
    // Values above INT32_MAX give -1 like an overlong varint.
    uint64_t value = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        if (pos >= data.size()) {
            return std::nullopt;
        }
        auto byte = static_cast<unsigned char>(data[pos++]);
        value |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) {
            return value > INT32_MAX ? -1 : static_cast<int64_t>(value);
        }
    }
    return -1;
}

}  // namespace

// An absent configuration yields an empty optional, meaning a fresh start; notices from an earlier
// load are dropped.
zqoutput::Result<std::optional<ModelState>> Store::load() {
    m_notices.clear();
    auto config_exists = RegularFileExists(config_path());
    if (!config_exists) {
        return zqoutput::Fail(config_exists.error());
    }
    if (!*config_exists) {
        return std::optional<ModelState>();
    }
    auto bytes = ReadWhole(config_path());
    if (!bytes) {
        return zqoutput::Fail(bytes.error());
    }
    zqapi::ZorqaConfig config;
    if (!config.ParseFromString(*bytes)) {
        return zqoutput::Fail(zqoutput::Status::Plain(
            fmt::format("{} is not a valid configuration ({} bytes that do not decode as ZorqaConfig); "
                        "it was left untouched",
                        config_path(), bytes->size())));
    }
    // Every save writes an epoch of 1 or more: without one the file is not ours (an
    // empty file decodes as an empty configuration).
    if (config.config_epoch() == 0) {
        return zqoutput::Fail(zqoutput::Status::Plain(
            fmt::format("{} is not a valid configuration ({} bytes without a configuration epoch); "
                        "it was left untouched",
                        config_path(), bytes->size())));
    }
    ModelState state = DecodeConfig(config);

    size_t events_good = 0;  // bytes of whole records
    std::string events;
    auto events_exist = RegularFileExists(events_path());
    if (!events_exist) {
        return zqoutput::Fail(events_exist.error());
    }
    if (*events_exist) {
        auto read = ReadWhole(events_path());
        if (!read) {
            return zqoutput::Fail(read.error());
        }
        events = std::move(*read);
        auto damaged = [&](size_t record) {
            return zqoutput::Fail(zqoutput::Status::Plain(fmt::format(
                "{} is damaged (record {} does not decode); it was left untouched", events_path(), record)));
        };
        size_t pos = 0;
        while (pos < events.size()) {
            std::optional<int64_t> len = ReadLength(events, pos);
            // An overlong or oversized length is damage, not truncation, and the count of records
            // already decoded plus one names the bad record.
            if (len && *len < 0) {
                return damaged(state.events.size() + 1);
            }
            // An append cut short by a crash: the record runs past the end of the file.
            if (!len || static_cast<size_t>(*len) > events.size() - pos) {
                break;
            }
            zqapi::EventInfo info;
            // Every record the daemon writes carries its event ID, so an empty one or
            // one without an ID is damage, not an event.
            if (*len == 0 || !info.ParseFromArray(events.data() + pos, static_cast<int>(*len)) || info.id() == 0) {
                return damaged(state.events.size() + 1);
            }
            pos += static_cast<size_t>(*len);
            events_good = pos;
            state.events.push_back(DecodeEvent(info));
        }
    }
    // Only now, with everything else decoded, is the torn record cut off, so that new
    // records never follow it.
    if (events_good < events.size()) {
        // Example: a 100-byte file whose whole records end at byte 90 is cut to 90 bytes, and the
        // notice reports 10 cut and 90 kept.
        if (::truncate(events_path().c_str(), static_cast<off_t>(events_good)) != 0) {
            return zqoutput::Fail(Errno("truncate " + events_path()));
        }
        m_notices.push_back(fmt::format("{} ended in a torn record after record {}: cut {} bytes, kept {}",
                                        events_path(), state.events.size(), events.size() - events_good, events_good));
    }
    // From here on the counters describe exactly what is on disk, which the next write_events
    // relies on to decide whether to append.
    m_epoch = config.config_epoch();
    for (const Event& e : state.events) {
        // Raises next_event_id above every loaded ID, whatever the configuration stored.
        state.next_event_id = std::max(state.next_event_id, e.id + 1);
    }
    m_events_written = state.events.size();
    m_events_first = state.events.empty() ? 0 : state.events.front().id;
    m_events_upto = state.events.empty() ? 0 : state.events.back().id;
    for (const auto& [id, pd] : state.pds) {
        // Every loaded PD is taken to carry a metadata copy, so the first save clears those that
        // are no longer PDs.
        m_metadata_guids.insert(pd.guid);
    }
    return std::optional<ModelState>(std::move(state));
}

// Counts fresh events from the back as those with an ID above the last one written, and appends
// them only when the rest matches the file: same count and same first ID. With IDs 1..10 written
// and 1..12 held, two records are appended; with 3..12 held, eight are kept against ten written
// and the whole file is rewritten atomically.
zqoutput::Status Store::write_events(const ModelState& state) {
    const auto& events = state.events;
    size_t fresh = 0;
    while (fresh < events.size() && events[events.size() - 1 - fresh].id > m_events_upto) {
        ++fresh;
    }
    size_t kept = events.size() - fresh;
    bool append = kept == m_events_written && (kept == 0 || events.front().id == m_events_first);
    std::string data;
    for (size_t i = append ? kept : 0; i < events.size(); ++i) {
        data += Delimited(EncodeEvent(events[i]));
    }
    if (append) {
        if (data.empty()) {
            return {};
        }
        // A single write appends the records; a short count is returned as an error, and the
        // counters are not moved.
        int fd = ::open(events_path().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) {
            return Errno("open " + events_path());
        }
        ssize_t n = ::write(fd, data.data(), data.size());
        ::close(fd);
        if (n != static_cast<ssize_t>(data.size())) {
            return Errno("append " + events_path());
        }
    } else if (auto s = WriteFileAtomically(events_path(), data, 0600); !s.ok()) {
        return s;
    }
    m_events_written = events.size();
    m_events_first = events.empty() ? 0 : events.front().id;
    // With no events left the old high mark is kept, so an ID already written is never taken as
    // fresh again.
    m_events_upto = events.empty() ? m_events_upto : events.back().id;
    return {};
}

// Builds one block from the serialized configuration, the time and the uuid, and writes it into
// every inventory drive whose nqn equals a PD's guid. Drives that held a copy after the last save
// but are not PDs now get a zeroed header. Afterwards the remembered set is exactly the PDs of
// this save.
zqoutput::Status Store::write_metadata(const std::string& config, const ModelState& state,
                                       const std::vector<Drive>& inventory, int64_t now_s) {
    const std::string block = BuildMetadata(config, static_cast<uint64_t>(now_s), state.uuid_low, state.uuid_high);
    std::set<std::string> written;
    auto write_at = [&](const Drive& d, const std::string& data) -> zqoutput::Status {
        uint64_t offset = MetadataOffset(d.capacity);
        // A drive whose offset is 0 or whose block would run past its capacity is skipped without
        // error, yet its guid is still recorded as written.
        if (offset == 0 || offset + data.size() > d.capacity) {
            return {};
        }
        std::string img = image_path(d);
        int fd = ::open(img.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            return Errno("open " + img);
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return zqoutput::Status::Plain(fmt::format("{} is not a regular file", img));
        }
        ssize_t n = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset));
        ::close(fd);
        if (n != static_cast<ssize_t>(data.size())) {
            return Errno("write metadata to " + img);
        }
        return {};
    };
    for (const auto& [id, pd] : state.pds) {
        for (const Drive& d : inventory) {
            if (d.nqn == pd.guid) {
                if (auto s = write_at(d, block); !s.ok()) {
                    return s;
                }
                written.insert(pd.guid);
            }
        }
    }
    // A drive that stopped being a PD loses its copy, so that a restore never
    // offers a configuration it no longer belongs to.
    for (const std::string& guid : m_metadata_guids) {
        if (written.count(guid)) {
            continue;
        }
        for (const Drive& d : inventory) {
            if (d.nqn == guid) {
                if (auto s = write_at(d, std::string(k_metadata_header_size, '\0')); !s.ok()) {
                    return s;
                }
            }
        }
    }
    m_metadata_guids = written;
    return {};
}

// Unlike write_metadata, checks every inventory drive that is not a PD, whatever the remembered
// set says. The image is opened read-write because the header is read before anything is written.
zqoutput::Status Store::clear_stale_metadata(const ModelState& state, const std::vector<Drive>& inventory) {
    std::set<std::string> pds;
    for (const auto& [id, pd] : state.pds) {
        pds.insert(pd.guid);
    }
    for (const Drive& d : inventory) {
        uint64_t offset = MetadataOffset(d.capacity);
        if (pds.count(d.nqn) || offset == 0 || offset + k_metadata_header_size > d.capacity) {
            continue;
        }
        std::string img = image_path(d);
        int fd = ::open(img.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            return Errno("open " + img);
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return zqoutput::Status::Plain(fmt::format("{} is not a regular file", img));
        }
        std::string header(k_metadata_header_size, '\0');
        ssize_t n = ::pread(fd, header.data(), header.size(), static_cast<off_t>(offset));
        // Writing only where something is keeps the images sparse.
        bool blank = n >= 0 && header.find_first_not_of('\0') == std::string::npos;
        if (n >= 0 && !blank) {
            const std::string zeros(k_metadata_header_size, '\0');
            n = ::pwrite(fd, zeros.data(), zeros.size(), static_cast<off_t>(offset));
            // A short write is mapped to -1 so that the single error check below covers it.
            n = n == static_cast<ssize_t>(zeros.size()) ? n : -1;
        }
        ::close(fd);
        if (n < 0) {
            return Errno("clear metadata of " + img);
        }
    }
    return {};
}

zqoutput::Status Store::save(const ModelState& state, const std::vector<Drive>& inventory, int64_t now_s) {
    std::error_code ec;
    fs::create_directories(m_dir, ec);
    // m_epoch moves only once the configuration is on disk, so a failed save retries with the same
    // epoch; the events and then the metadata follow, the metadata built from the same
    // configuration bytes.
    const uint64_t epoch = m_epoch + 1;
    std::string config = EncodeConfig(state, inventory, epoch).SerializeAsString();
    // SED keys live in this file: owner only.
    if (auto s = WriteFileAtomically(config_path(), config, 0600); !s.ok()) {
        return s;
    }
    m_epoch = epoch;
    if (auto s = write_events(state); !s.ok()) {
        return s;
    }
    return write_metadata(config, state, inventory, now_s);
}

}  // namespace zqdaemon
