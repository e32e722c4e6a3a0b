// Dispatch by name.

#include "base/command_table.h"

#include <cstdlib>

#include "base/log.h"

namespace vorn {

void CommandTable::dispatch(const std::string& name, const Json& args, Done done) const {
  auto it = index_.find(name);
  if (it == index_.end()) {
    done(reply_err("unknown command `" + name + "`"));
    return;
  }
  order_[it->second].handler(args, std::move(done));
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& e : order_) out.push_back(e.name);
  return out;
}

const char* lane_name(Lane lane) {
  switch (lane) {
    case Lane::Inline:
      return "inline";
    case Lane::Service:
      return "service";
    case Lane::Ai:
      return "ai";
    case Lane::Local:
      return "local";
  }
  return "inline";
}

void CommandTable::enter(const std::string& name, Lane lane, std::vector<std::string> args,
                         Handler handler) {
  if (!index_.emplace(name, order_.size()).second) {
    log_line("command registered twice: " + name);
    std::abort();
  }
  order_.push_back({name, lane, std::move(args), std::move(handler)});
}

Json CommandTable::describe() const {
  Json rows = Json::array();
  for (const auto& e : order_)
    rows.push_back({{"name", e.name}, {"args", e.args}, {"lane", lane_name(e.lane)}});
  return rows;
}

}  // namespace vorn
