/*
 * Remembers the pairing on show; closing forgets it.
 */
#include "agent/PairingWindow.hpp"

namespace panelwick {

void PairingWindow::show(Shown pairing) { shown_ = std::move(pairing); }
void PairingWindow::close() { shown_.reset(); }

}  // namespace panelwick
