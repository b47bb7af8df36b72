/*
 * Turns a context and a command of the tree into the sink and the name pair that the output step
 * takes.
 */
#include "internal/zqutils/command_output.h"

namespace zqutils {

zqoutput::OutputSink Sink(const Context& ctx) { return zqoutput::OutputSink{*ctx.out, *ctx.err, ctx.format}; }

zqoutput::CommandNames NamesOf(const cli::Command& command) {
    const cli::Command* parent = command.parent();
    // A null parent means the root itself, whose parent name stays empty.
    return zqoutput::CommandNames{parent != nullptr ? parent->name() : std::string(), command.name()};
}

}  // namespace zqutils
