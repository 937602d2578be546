/*
 * Takes the column count from the layout the picture itself uses.
 */
#include "core/Plot.h"

#include "picture/Picture.h"

namespace vt::render
{

int Plot::columns() const
{
    return PictureLayout::forSize (width, height).columns();
}

} // namespace vt::render
