/*
 * Joins the three component texts into the vector's text form and streams that same text.
 */
#include "fenwix/fixedpoint/FixVector3.h"

#include <ostream>

namespace Fenwix {

std::string FixVector3::ToString() const {
    return "x:" + x.ToString() + " y:" + y.ToString() + " z:" + z.ToString();
}

std::ostream& operator<<(std::ostream& out, const FixVector3& value) { return out << value.ToString(); }

} // namespace Fenwix
