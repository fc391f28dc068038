// @ts-check
// The settings dialog and the help page.
import { $ } from '../foundation/helpers.js';
import { NEW_TAB, html, isolate } from '../foundation/markup.js';
import { page } from '../foundation/page.js';
import { pref } from '../foundation/store.js';
import { changeTheme } from '../foundation/theme.js';
import { modal, option } from '../foundation/ui.js';
import { official } from '../packages/manifest.js';
import { renderCards } from './home.js';

/** @param {string} id @param {string} label @param {boolean} on */
const switchRow = (id, label, on) =>
  html`<label class="switchRow"><span>${label}</span><input type="checkbox" role="switch" id="${id}"${on ? html` checked` : ''}></label>`;

function storeLine() {
  if (page.shopReady) return 'החנות מחוברת • פתיחה ורענון';
  if (page.shopBusy) return 'מתחבר…';
  return page.shopError || 'ניסיון חיבור נוסף';
}

/** @param {string} id @param {(on: boolean) => void} change */
function onSwitch(id, change) {
  const box = /** @type {HTMLInputElement} */ ($(`#${id}`));
  box.addEventListener('change', () => change(box.checked));
}

export function settings() {
  modal('הגדרות', html`${switchRow('night', 'מצב כהה', page.dark)}${switchRow('asList', 'הצגת התוספים ברשימה', page.list)}${switchRow('author', 'מצב מפתח תוספים', page.author)}
${page.withLauncher ? option('connect', 'shop', 'חיבור לחנות', storeLine()) : ''}
${option('perm', 'shield', 'ניהול הרשאות', 'בחירת ההרשאות לכל תוסף')}
${option('backup', 'backup', 'גיבוי ושחזור', 'שמירת עותק של התוספים והנתונים')}
${option('help', 'help', 'עזרה ומידע', 'שימוש בלומורה, קיצורי מקשים ותאימות')}
<p class="muted">הנתונים נשמרים בדפדפן זה בלבד.</p>`);
  onSwitch('night', (on) => {
    page.dark = on;
    changeTheme();
    pref();
  });
  onSwitch('asList', (on) => {
    page.list = on;
    renderCards();
    pref();
  });
  onSwitch('author', (on) => {
    page.author = on;
    pref();
  });
}

/** [title, paragraphs] of the help page, in order; the first is open. */
const SECTIONS = [
  ['איך מתחילים?', [
    'לחיצה על "התקנת תוסף" מאפשרת לבחור חבילת תוסף, קובץ גיבוי או אחד משני התוספים המצורפים ללומורה.',
    'תוספים שכבר מותקנים בקרנטה נכנסים דרך "ייבוא מקרנטה".',
  ]],
  ['איך עובדים עם שני כלים יחד?', [
    'פותחים כלי אחד, לוחצים "פתיחה לצד" ובוחרים כלי נוסף. גרירת הקו שביניהם משנה את החלוקה, ולחיצה כפולה עליו מחלקת שווה בשווה. "סיום חלוקה" משאיר את שתי הלשוניות פתוחות.',
    '"שולחנות עבודה" בסרגל העליון שומר את הסידור בשם. את הלשוניות מסדרים בגרירה וסוגרים בלחיצה על הגלגלת. הנעץ מצמיד כלי לסרגל הצד, הכוכב שומר אותו במועדפים, והפלוס שבשורת הלשוניות פותח את רשימת הכלים.',
  ]],
  ['איך מתקינים מהחנות?', [
    'ב־Windows מפעילים את Lumora.exe: המפעיל פותח את לומורה בדפדפן ברירת המחדל ומקבל מאתר קרנטה את הרשימה העדכנית. כפתור החנות מופיע אחרי חיבור מוצלח. בוחרים תוסף, לוחצים "התקנה", עוברים על ההרשאות ומאשרים; הפתיחה היא צעד נפרד.',
    'כשקובץ ה־HTML נפתח ישירות, החנות מוצגת רק אם הדפדפן יכול לקרוא את הרשימה ואת קישור ההורדה. תוספים מקומיים עובדים גם בלי רשת. המפעיל והקובץ הפתוח ישירות שומרים במקומות אחסון נפרדים, ולכן מעבירים נתונים ביניהם בגיבוי ושחזור.',
    'תוסף בית המקדש מצורף ומותקן בהפעלה הראשונה עם הרשאת בדיקת גרסה בלבד, שאפשר לשנות בפרטיו. המודלים שלו זקוקים ל־WebGL 2.',
  ]],
  ['אילו תוספים יפעלו?', [
    'תוספי HTML עם קבצים מקומיים יכולים להשתמש באחסון פרטי, בהודעות ובערכת התצוגה.',
    'תוספים שתלויים בספרייה, בחיפוש, בנתוני הקורא, בתהליכי רקע או בשירות מקומי עשויים לפעול חלקית או לא להיפתח. מודולים מתקדמים, מסדי נתונים פנימיים, דפי משנה, גופנים וחלק מפעולות המערכת עשויים לדרוש התאמה.',
    'הגישה לרשת מוגבלת ליעדי HTTPS מאושרים ולכללי הדפדפן.',
  ]],
  ['מה נשמר ואיפה?', [
    'הנתונים נשארים בדפדפן המקומי, ב־IndexedDB. כדאי לפתוח תמיד את אותו קובץ באותו פרופיל דפדפן: דפדפן אחר, העברת הקובץ, ניקוי נתוני הגלישה או חלון פרטי עלולים לאבד את הגישה לנתונים. מומלץ לגבות מדי פעם.',
    'מגיבוי של קרנטה אפשר לשחזר את ערכי האחסון ואת קבצי העבודה הפרטיים. אין גישה לנתוני ה־WebView של קרנטה, למסדי הנתונים שלה, או לקבצים של תוסף שנמחק בלי גיבוי.',
  ]],
  ['הרשאות ובטיחות', [
    'כל תוסף רץ במסגרת נפרדת, ובקשות לשירותי המארח נבדקות מול קובץ התיאור ומול ההרשאות שאושרו. מגבלות הדפדפן שונות משל קרנטה.',
    'הבידוד אינו הגנה מלאה מפני קוד זדוני: יש להתקין רק ממקור מהימן ולא למסור לתוסף מידע רגיש. אין אימות של חתימת המפתח.',
  ]],
];

// The host application's documentation of its plugin interface.
const DOCS = `${official}/docs/plugins`;

export function helpPage() {
  const sections = SECTIONS.map(([title, paragraphs], i) =>
    html`<details class="helpPart"${i === 0 ? html` open` : ''}><summary>${title}</summary>${[...paragraphs].map((text) => html`<p>${text}</p>`)}</details>`);
  modal('עזרה ומידע', html`<h3>לומורה</h3><p>לומורה היא ממשק עצמאי לתוספים של קרנטה. את קובץ ה־HTML אפשר לפתוח ב־Chrome או ב־Edge עדכניים, גם בלי חיבור לרשת.</p>
${sections}<p class="muted small">לומורה ${isolate('1.3')} • ממשק עצמאי עם תמיכה חלקית ב־${isolate('SDK 1.x')} של קרנטה. גרסת התאימות המדווחת לתוספים היא ${isolate('0.9.99')}.</p>
<p><a href="${DOCS}" ${NEW_TAB}>תיעוד התוספים</a></p>`);
}
