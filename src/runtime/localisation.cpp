#include "runtime/localisation.h"

namespace cf {

void InitialiseLocalisation(bool /*load*/) {
    // The tool shows its texts in English; the language tables are read here once they are in use.
}

} // namespace cf
