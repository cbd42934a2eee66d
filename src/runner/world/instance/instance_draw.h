// The default draw of an instance whose object has no Draw event.
#pragma once

class CInstance;

// Draws the instance's sprite (nothing when its sprite index names none) with the
// instance as the current drawing instance: unscaled, unturned, untinted and opaque
// instances through CSprite::DrawSimple at the floor of the image index (white at
// the draw alpha), any other through CSprite::Draw with the image index taken
// toward zero and the instance's scales, angle, blend and alpha.
void Instance_DrawDefault(CInstance* instance);
