// @ts-check
// Work of higher floors that lower ones start by name. Each view registers its
// routine at start-up; until then the default does nothing, so a caller never
// needs to know whether the view exists yet.
import { html } from './markup.js';

export const hooks = {
  /** Redraws the home cards (the home view). */
  renderCards: () => {},
  /** Redraws the side rail (the rail). */
  drawRail: () => {},
  /** The pin toggle of a card or picker row (the rail). @type {(plugin: any) => import('./markup.js').Markup} */
  pinButton: (_plugin) => html``,
  /** Draws the store view into the shared home elements (the store). */
  drawShop: () => {},
  /** Redraws the store badge of the header (the store). */
  shopBadge: () => {},
  /** Stops the store's lazy image loading when another view is drawn (the store). */
  pauseShop: () => {},
  /** The carried packages the install dialog offers (the store). @type {() => import('./markup.js').Markup | string} */
  carriedOffers: () => '',
  /** The install dialog's offer of a plugin run from a folder, in author mode (author mode). @type {() => import('./markup.js').Markup | string} */
  developOffer: () => '',
  /** Hears that a plugin's session opened, to watch its folder from then on (author mode). @type {(id: string) => void} */
  sessionOpened: (_id) => {},
  /** Tells the open plugins that the theme changed (the runtime). */
  themeChanged: () => {},
};
