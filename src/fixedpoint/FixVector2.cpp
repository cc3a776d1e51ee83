/*
 * Joins the component texts into the vector's text form and streams that same text.
 */
#include "fenwix/fixedpoint/FixVector2.h"

#include <ostream>

namespace Fenwix {

std::string FixVector2::ToString() const { return "x:" + x.ToString() + " y:" + y.ToString(); }

std::ostream& operator<<(std::ostream& out, const FixVector2& value) { return out << value.ToString(); }

} // namespace Fenwix
