/*
 * Generates roff man pages, one for the management tool from its command tree and one for the
 * daemon from its help text. VerorizeManPage writes fixed sections around a depth-first Walk,
 * which emits a CommandSection for each available command. Each section lists that command's
 * visible flags through OwnFlags and FlagEntry. ZorqaServerManPage first splits the help text into
 * a synopsis, a description, and option and environment entries, then writes them between fixed
 * exit-status and file sections. Text taken from data passes through the roff.h helpers; fixed
 * text here is already written in roff form.
 */
#include "packaging/docgen/manpage.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "packaging/docgen/roff.h"

namespace docgen {

namespace {

std::string Header(std::string_view title, std::string_view version) {
    // Writes .TH with the title, section 1, an empty date field, the version as the source and a
    // fixed manual name. Only the version is passed through RoffLine; both callers give literal
    // upper-case titles.
    return fmt::format(".TH {} 1 \"\" \"{}\" \"OrvexRAID Manual\"\n", title, RoffLine(version));
}

// Whether a flag's default is worth showing: the zero value of its type is not.
bool ShowDefault(const cli::Flag& flag) {
    // Compares the default's text with the text of the type's zero value. For example, an Int32
    // defaulting to "39214" is shown, while one defaulting to "0" is not.
    const std::string& d = flag.def_value;
    switch (flag.type()) {
        case cli::FlagType::Bool:
            return d != "false";
        case cli::FlagType::Int32:
            return d != "0";
        case cli::FlagType::String:
            return !d.empty();
        case cli::FlagType::StringList:
            return d != "[]" && !d.empty();
    }
    // This is reached only for a type value outside the listed enumerators, and such a default is
    // shown.
    return true;
}

std::string FlagEntry(const cli::Flag& flag) {
    std::string tag = ".TP\n";
    // This produces a bold "-x, --name" tag, with each hyphen written as \- so that roff prints a
    // minus sign.
    if (!flag.shorthand.empty()) {
        tag += fmt::format("\\fB\\-{}\\fR, ", RoffLine(flag.shorthand));
    }
    tag += fmt::format("\\fB\\-\\-{}\\fR", RoffLine(flag.name));
    // Bool flags take no value, so no italic type word follows their name.
    if (flag.type() != cli::FlagType::Bool) {
        tag += fmt::format(" \\fI{}\\fR", RoffLine(flag.type_name()));
    }
    std::string text = RoffLine(flag.usage);
    if (ShowDefault(flag)) {
        // String defaults are quoted and the others are shown bare, e.g. (default "x") versus
        // (default 39214).
        text += flag.type() == cli::FlagType::String ? fmt::format(" (default \"{}\")", RoffLine(flag.def_value))
                                                     : fmt::format(" (default {})", RoffLine(flag.def_value));
    }
    return tag + "\n" + text + "\n";
}

// The command's own visible flags (the global ones are listed once), by name.
std::vector<const cli::Flag*> OwnFlags(const cli::Command& command) {
    std::vector<const cli::Flag*> flags;
    // Local flags come first, then persistent ones. The stable sort keeps that order for two flags
    // with the same name.
    for (const cli::FlagSet* set : {&command.flags(), &command.persistent_flags()}) {
        for (const auto& flag : set->all()) {
            if (!flag->hidden) {
                flags.push_back(flag.get());
            }
        }
    }
    std::stable_sort(flags.begin(), flags.end(),
                     [](const cli::Flag* a, const cli::Flag* b) { return a->name < b->name; });
    return flags;
}

std::string Join(const std::vector<std::string>& words, std::string_view sep) {
    std::string out;
    for (const std::string& w : words) {
        // The separator goes before every word after the first, so {"ls", "l"} with ", " gives
        // "ls, l".
        out += out.empty() ? w : std::string(sep) + w;
    }
    return out;
}

std::string CommandSection(const cli::Command& command) {
    std::string out = ".SS\n";
    // The heading is the parent's command path, a blank and the command's use line. A command
    // without a parent gets its use line alone.
    std::string path = command.parent() ? command.parent()->command_path() + " " : std::string();
    out += fmt::format("\\fB{}\\fR\n", RoffLine(path + command.use));
    // The long description is used when present, otherwise the short one.
    const std::string& desc = command.long_desc.empty() ? command.short_desc : command.long_desc;
    // Descriptions hold indented examples and lists: kept as written.
    out += RoffLiteral(desc);
    if (!command.aliases.empty()) {
        out += fmt::format(".PP\nAliases: {}\n", RoffLine(Join(command.aliases, ", ")));
    }
    std::vector<const cli::Flag*> flags = OwnFlags(command);
    if (!flags.empty()) {
        out += ".PP\nFlags:\n.RS\n";
        for (const cli::Flag* flag : flags) {
            out += FlagEntry(*flag);
        }
        out += ".RE\n";
    }
    if (!command.example.empty()) {
        out += ".PP\nExample:\n.RS\n" + RoffLiteral(command.example) + ".RE\n";
    }
    return out;
}

void Walk(const cli::Command& command, std::string& out) {
    // Walks depth-first in pre-order: each command's section comes before its subcommands'
    // sections, and sorted_commands decides sibling order. An unavailable command is skipped
    // together with its whole subtree, because Walk is not entered for it.
    for (const cli::Command* child : command.sorted_commands()) {
        if (!child->is_available()) {
            continue;
        }
        out += CommandSection(*child);
        Walk(*child, out);
    }
}

struct Entry {
    std::string tag;
    std::string text;
};

// Code and text pairs for EXIT STATUS, written in this order. The texts already hold roff escapes
// such as \- and \(en, so they are written without RoffLine.
constexpr std::string_view k_exit_statuses[][2] = {
    {"0", "Success. Also when the first argument names no command: \"Unknown command\" is printed."},
    {"1", "Cancelled by the user, or a \\-\\-daemon\\-port outside 1\\(en65535."},
    {"2", "An error that carries no status code (for example a missing or unknown shell for completion)."},
    {"3", "Invalid argument or flag; the command's usage follows on standard error."},
    {"4", "A daemon call passed its deadline."},
    {"5", "An object named on the command line does not exist."},
    {"9", "Failed precondition, for example the storage daemon does not answer."},
    {"14", "The daemon became unreachable during a call."},
    {"1001", "Partial failure: some of the named objects failed (a shell sees 233, the low 8 bits)."},
};

}  // namespace

std::string VerorizeManPage(cli::Command& root, std::string_view version) {
    std::string out = Header("VERORIZE", version);
    out += ".SH NAME\nverorize \\- OrvexRAID management tool\n";
    out += ".SH SYNOPSIS\n.B verorize\n.I verb\n.RI [ noun ]\n.RI [ arguments ]\n.RI [ flags ]\n";
    out += ".SH DESCRIPTION\n";
    out +=
        "\\fBverorize\\fR administers the drives of OrvexRAID, a GPU\\-accelerated software RAID product: "
        "it turns NVMe and SCSI drives into physical drives (PD), builds RAID drive groups (DG), carves "
        "virtual drives (VD) out of them and reports on them. Every management operation is a gRPC call "
        "to the local storage daemon, \\fBzorqa_server\\fR(1), on the loopback address.\n";
    out +=
        ".PP\nEvery command writes one result line on standard error and then its output on standard "
        "output: text and boxed tables, or with \\fB\\-\\-format json\\fR one JSON document with the keys "
        "\"ErrorCode\", \"ErrorMessage\" and \"Result\".\n";
    // The root's own long description follows the fixed paragraphs, kept as written.
    out += ".PP\n" + RoffLiteral(root.long_desc);
    out += ".SH GLOBAL FLAGS\nAccepted after the verb by every command.\n";
    // The root's visible flags, local and persistent, are listed once here. Command sections list
    // only each command's own flag sets.
    for (const cli::Flag* flag : OwnFlags(root)) {
        out += FlagEntry(*flag);
    }
    // A fixed help entry is appended after the root's flags.
    out += ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nhelp for the command\n";
    out += ".SH COMMANDS\n";
    Walk(root, out);
    out +=
        ".SH EXIT STATUS\nThe exit status is the status code of the command's outcome; codes the daemon "
        "returns are passed on unchanged.\n";
    for (const auto& [code, text] : k_exit_statuses) {
        out += fmt::format(".TP\n.B {}\n{}\n", code, text);
    }
    out += ".SH ENVIRONMENT\n";
    out +=
        ".TP\n.B ProgramFiles\nThe product directory is \\fI$ProgramFiles/OrvexRAID\\fR, else "
        "\\fI/opt/OrvexRAID\\fR. The daemon executable, the log file and the event catalogue are "
        "found under it.\n";
    out +=
        ".TP\n.B ZORQA_HOST_ROOT\nWhen set, host files (\\fI/etc/fstab\\fR, \\fI/etc/zorqa\\fR, \\fI/sys\\fR, "
        "\\fI/dev\\fR, \\fI/var/lock\\fR, ...) are opened under this directory. Device names sent to the "
        "daemon are never prefixed.\n";
    out += ".SH FILES\n";
    // The tags and texts of FILES are written already in roff form, so neither is escaped.
    for (const Entry& e : std::vector<Entry>{
             {"<product dir>/logs/verorize.log",
              "The command line of every command, rotated at 100 MB, seven older files kept."},
             {"<product dir>/bin/zorqa_server",
              "The daemon executable, run with \\-v by \\fBverorize version\\fR "
              "when the daemon does not answer."},
             {"<product dir>/l10n/en\\-us.json", "The event message catalogue."},
             {"<product dir>/conf/zorqa.conf",
              "The daemon's configuration, written by \\fBverorize restore config\\fR."},
         }) {
        out += fmt::format(".TP\n.I {}\n{}\n", e.tag, e.text);
    }
    out += ".SH SEE ALSO\n.BR zorqa_server (1)\n";
    return out;
}

std::string ZorqaServerManPage(std::string_view help_text, std::string_view version) {
    // Parses the help text line by line. The first blank line ends the description. "Options:" and
    // "Environment:" headings choose which list the following lines feed. Non-blank lines after
    // the description and before any heading are dropped.
    std::string synopsis;
    std::string description;
    std::vector<Entry> options;
    std::vector<Entry> environment;
    std::vector<Entry>* section = nullptr;
    bool in_description = true;
    size_t start = 0;
    while (start < help_text.size()) {
        size_t end = help_text.find('\n', start);
        std::string_view line =
            help_text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // A last line without a newline is still handled; start then jumps to the end and the loop
        // stops.
        start = end == std::string_view::npos ? help_text.size() : end + 1;
        // A usage line is taken wherever it appears, even inside the description, and the last one
        // wins.
        if (line.rfind("Usage: ", 0) == 0) {
            synopsis = std::string(line.substr(7));
            continue;
        }
        if (line.empty()) {
            // The first blank line ends the description for good; later blank lines change
            // nothing.
            in_description = false;
            continue;
        }
        if (line == "Options:") {
            section = &options;
            continue;
        }
        if (line == "Environment:") {
            section = &environment;
            continue;
        }
        if (in_description) {
            description += std::string(line) + "\n";
            continue;
        }
        if (section == nullptr) {
            continue;
        }
        // An entry starts at exactly two spaces of indent, and deeper lines continue the last
        // entry's text, joined by one blank. For example, "  --port N  listen port" gives tag
        // "--port N" and text "listen port". A following "      more" line makes the text "listen
        // port more".
        size_t indent = line.find_first_not_of(' ');
        std::string_view body = line.substr(indent);
        if (indent == 2) {
            size_t gap = body.find("  ");
            Entry entry;
            entry.tag = std::string(body.substr(0, gap));
            // Without a two-space gap, the whole body is the tag and the text stays empty until a
            // continuation line arrives.
            if (gap != std::string_view::npos) {
                entry.text = std::string(body.substr(body.find_first_not_of(' ', gap)));
            }
            section->push_back(std::move(entry));
        } else if (!section->empty()) {
            std::string& text = section->back().text;
            if (!text.empty()) {
                text += ' ';
            }
            text += body;
        }
    }

    std::string out = Header("ZORQA_SERVER", version);
    out += ".SH NAME\nzorqa_server \\- stand\\-in OrvexRAID storage daemon\n";
    // The synopsis is whatever followed "Usage: ", with those seven characters cut off.
    out += ".SH SYNOPSIS\n" + RoffLine(synopsis) + "\n";
    out += ".SH DESCRIPTION\n" + RoffParagraphs(description);
    out +=
        ".PP\nOnce it serves, it prints \"zorqa_server listening on 127.0.0.1:\\fIport\\fR\" on standard "
        "output. SIGTERM and SIGINT stop it cleanly.\n";
    out += ".SH OPTIONS\nOptions take their value as the next argument or after \"=\".\n";
    for (const Entry& e : options) {
        out += fmt::format(".TP\n.B {}\n{}\n", RoffLine(e.tag), RoffLine(e.text));
    }
    out += ".SH EXIT STATUS\n";
    out += ".TP\n.B 0\nStopped by SIGTERM or SIGINT, or \\-\\-help or \\-\\-version printed.\n";
    out +=
        ".TP\n.B 1\nThe port is taken, another daemon uses the state directory, or the stored state cannot be "
        "read.\n";
    out += ".TP\n.B 2\nA usage error.\n";
    // The ENVIRONMENT heading is written only when the help text listed at least one variable.
    if (!environment.empty()) {
        out += ".SH ENVIRONMENT\n";
        for (const Entry& e : environment) {
            out += fmt::format(".TP\n.B {}\n{}\n", RoffLine(e.tag), RoffLine(e.text));
        }
    }
    out += ".SH FILES\n";
    out += ".TP\n.I <state dir>/zorqa.conf\nThe whole configuration, replaced atomically after every change.\n";
    out += ".TP\n.I <state dir>/events.log\nThe event log.\n";
    out += ".TP\n.I <state dir>/drives/<name>.img\nOne sparse backing image per drive.\n";
    out += ".SH SEE ALSO\n.BR verorize (1)\n";
    return out;
}

}  // namespace docgen
