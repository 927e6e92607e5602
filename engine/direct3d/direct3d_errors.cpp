// The trace text of each result of the software GPU's Direct3D-shaped layer, by its name.
#include <string>

#include "engine/direct3d/direct3d_device.h"

namespace {

// One row of the table. Both strings are literals that live as long as the program, so rows hold
// plain pointers and nothing has to be freed.
struct ErrorText {
    int code;
    const char* name;
    const char* description;
};

// Builds the code and the printed name from one token, so the two cannot drift apart: E(NO3D, ...)
// gives sg::SG_ERR_NO3D and the string DDERR_NO3D. A name without a matching sg constant fails to
// compile. The macro is undefined right after the table, which keeps so short a name from leaking
// into later code.
#define E(name, text) {sg::SG_ERR_##name, "DDERR_" #name, text}
// Rows may stand in any order, because errorText compares codes one by one and does not use the
// code as an index. The success row is written out in full, since neither its constant nor its
// name carries the error prefix that E adds. A new result code needs a row here with its name and
// a one-sentence description.
const ErrorText kErrors[] = {
    {sg::SG_OK, "DD_OK", "The request completed successfully."},
    E(UNSUPPORTED, "The adapter does not offer this operation."),
    E(GENERIC, "The call failed for a reason no other code describes."),
    E(NOTINITIALIZED, "The object was used before it was set up."),
    E(OUTOFMEMORY, "There was not enough memory for the request."),
    E(INVALIDPARAMS, "An argument of the call was not acceptable."),
    E(ALREADYINITIALIZED, "The object had already been set up."),
    E(CANNOTATTACHSURFACE, "That surface cannot be attached to this one."),
    E(CANNOTDETACHSURFACE, "That surface cannot be detached from this one."),
    E(CURRENTLYNOTAVAIL, "The facility is not available at the moment."),
    E(EXCEPTION, "An unexpected fault occurred inside the call."),
    E(HEIGHTALIGN, "The rectangle's height is not suitably aligned."),
    E(INCOMPATIBLEPRIMARY, "The new primary surface does not match the existing one."),
    E(INVALIDCAPS, "The capabilities asked for cannot be combined."),
    E(INVALIDCLIPLIST, "The clip list is not valid."),
    E(INVALIDMODE, "The display mode is not one the adapter offers."),
    E(INVALIDOBJECT, "The object passed is not a valid one."),
    E(INVALIDPIXELFORMAT, "The pixel format is not one the adapter can hold."),
    E(INVALIDRECT, "The rectangle lies outside the surface or is empty."),
    E(LOCKEDSURFACES, "Surfaces are locked and the operation needs them free."),
    E(NO3D, "No 3-D device can be made here."),
    E(NOALPHAHW, "The adapter has no alpha hardware."),
    E(NOCLIPLIST, "There is no clip list."),
    E(NOCOLORKEY, "The surface has no colour key."),
    E(NOCOOPERATIVELEVELSET, "The cooperative level was never set."),
    E(NOCOLORCONVHW, "The adapter cannot convert colour formats."),
    E(NOCOLORKEYHW, "The adapter has no colour-key support."),
    E(NODIRECTDRAWSUPPORT, "The display driver gives no support for this layer."),
    E(NOEXCLUSIVEMODE, "The operation needs exclusive mode, which is not held."),
    E(NOFLIPHW, "The adapter cannot flip surfaces."),
    E(NOGDI, "There is no desktop drawing layer."),
    E(NOMIRRORHW, "The adapter cannot mirror."),
    E(NOTFOUND, "The item asked for does not exist."),
    E(NOOVERLAYHW, "The adapter has no overlay support."),
    E(NORASTEROPHW, "The adapter cannot do that raster operation."),
    E(NOROTATIONHW, "The adapter cannot rotate."),
    E(NOSTRETCHHW, "The adapter cannot stretch."),
    E(NOT8BITCOLOR, "The operation needs an 8-bit colour surface."),
    E(NOT4BITCOLORINDEX, "The operation needs a 4-bit indexed surface."),
    E(NOT4BITCOLOR, "The operation needs a 4-bit colour surface."),
    E(NOTEXTUREHW, "The adapter has no texture support."),
    E(NOVSYNCHW, "The adapter cannot wait for vertical blank."),
    E(NOZBUFFERHW, "The adapter has no depth-buffer support."),
    E(NOZOVERLAYHW, "The adapter cannot order overlays in depth."),
    E(OUTOFCAPS, "The hardware for this is already in use."),
    E(OUTOFVIDEOMEMORY, "There is not enough video memory for the surface."),
    E(OVERLAYCANTCLIP, "The adapter cannot clip an overlay."),
    E(OVERLAYCOLORKEYONLYONEACTIVE, "Only one overlay colour key can be active."),
    E(PALETTEBUSY, "The palette is locked by another caller."),
    E(COLORKEYNOTSET, "No source colour key has been set."),
    E(SURFACEALREADYATTACHED, "The surface is already attached."),
    E(SURFACEALREADYDEPENDENT, "The surface already depends on another."),
    E(SURFACEBUSY, "The surface is locked or in use."),
    E(CANTLOCKSURFACE, "The surface cannot be locked."),
    E(SURFACEISOBSCURED, "The surface is hidden and cannot be reached."),
    E(SURFACELOST, "The surface's memory was lost and must be restored."),
    E(SURFACENOTATTACHED, "The surface is not attached."),
    E(TOOBIGHEIGHT, "The height asked for is too large."),
    E(TOOBIGSIZE, "The size asked for is too large."),
    E(TOOBIGWIDTH, "The width asked for is too large."),
    E(UNSUPPORTEDFORMAT, "The format is not supported."),
    E(UNSUPPORTEDMASK, "The colour masks are not supported."),
    E(VERTICALBLANKINPROGRESS, "A vertical blank is in progress."),
    E(WASSTILLDRAWING, "The previous operation on the surface has not finished."),
    E(BLTFASTCANTCLIP, "A fast copy cannot be clipped."),
    E(CANTCREATEDC, "No drawing context can be made for the surface."),
    E(CANTDUPLICATE, "The surface cannot be duplicated."),
    E(CLIPPERISUSINGHWND, "The clipper already follows a window."),
    E(DCALREADYCREATED, "A drawing context already exists for the surface."),
    E(DIRECTDRAWALREADYCREATED, "A driver object already exists for this process."),
    E(EXCLUSIVEMODEALREADYSET, "Another caller already holds exclusive mode."),
    E(HWNDALREADYSET, "The window was already set."),
    E(HWNDSUBCLASSED, "The window is taken over and cannot be changed."),
    E(IMPLICITLYCREATED, "The surface was made implicitly and cannot be restored alone."),
    E(INVALIDDIRECTDRAWGUID, "The adapter identifier names no adapter."),
    E(INVALIDPOSITION, "The overlay position is not valid."),
    E(INVALIDSURFACETYPE, "The surface is of the wrong kind for this call."),
    E(NOBLTHW, "The adapter has no copy hardware."),
    E(NOCLIPPERATTACHED, "No clipper is attached."),
    E(NODC, "No drawing context exists for the surface."),
    E(NODDROPSHW, "The adapter has no raster-operation hardware."),
    E(NODIRECTDRAWHW, "The adapter offers no hardware support."),
    E(NOEMULATION, "No software emulation is available."),
    E(NOHWND, "No window was given."),
    E(NOMIPMAPHW, "The adapter has no mip-map support."),
    E(NOOVERLAYDEST, "The overlay has no destination."),
    E(NOPALETTEATTACHED, "No palette is attached to the surface."),
    E(NOPALETTEHW, "The adapter has no palette support."),
    E(NOTAOVERLAYSURFACE, "The surface is not an overlay."),
    E(NOTFLIPPABLE, "The surface is not part of a flipping chain."),
    E(NOTLOCKED, "The surface was not locked."),
    E(NOTPALETTIZED, "The surface is not palettized."),
    E(OVERLAYNOTVISIBLE, "The overlay is hidden."),
    E(PRIMARYSURFACEALREADYEXISTS, "A primary surface already exists."),
    E(REGIONTOOSMALL, "The region buffer is too small."),
    E(UNSUPPORTEDMODE, "The display mode cannot be set now."),
    E(WRONGMODE, "The surface was made in another display mode."),
    E(XALIGN, "The rectangle's left edge is not suitably aligned."),
    E(CANTPAGELOCK, "The surface cannot be locked in memory."),
    E(NOTPAGELOCKED, "The surface was not locked in memory."),
    E(CANTPAGEUNLOCK, "The surface cannot be unlocked from memory."),
};
#undef E
// The extra one is the success row, which the count of result codes leaves out. Adding a code to
// the count without adding a row, or a row without a code, stops the build. Only the number of
// rows is compared, so a row entered twice in place of another would still pass.
static_assert(sizeof kErrors / sizeof kErrors[0] == sg::kResultCodeCount + 1);

}  // namespace

// Turns a result code into text for the trace; selectTexture uses it when a texture cannot be
// bound. The caller gets its own string and may keep it. The search is a plain walk through the
// table, which is enough for a path taken when a call has failed.
std::string Lu_Direct3D::errorText(int result) {
    // The first row with the code wins. The name comes first, then a blank line, then the
    // description, so NO3D reads as DDERR_NO3D, an empty line, and the sentence that no 3-D device
    // can be made here. The text ends in a line break of its own, and a caller that adds another
    // gets an empty line.
    for (const ErrorText& e : kErrors)
        if (e.code == result) return std::string(e.name) + " \n\n" + e.description + " \n";
    // A code outside the table still gives usable text with its number in decimal, so callers need
    // not check for an empty result.
    return "Unknown result " + std::to_string(result) + " \n";
}
