#pragma once

#include <memory>

namespace store { class Model; }

// The two data models: "Sorvalin" (the user data) and "SorvalinGeneralData".
namespace DataModels {
std::shared_ptr<const store::Model> userData();
std::shared_ptr<const store::Model> generalData();
}
