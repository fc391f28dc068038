// @ts-check
// The three fixed permission sets with the labels the page shows for them.

/** Held by every plugin without asking, in this order. */
export const baseline = [
  'plugin.storage.read',
  'plugin.storage.write',
  'app.info.read',
  'ui.feedback',
  'notifications.send',
  'events.subscribe:theme.changed',
  'events.subscribe:ui.fullscreenChanged',
];

/** The only permissions a user can grant, in the order their rows are shown. */
export const optional = new Map([
  ['tools.read', 'חישוב גימטריה מקומית'],
  ['fs.user_files.read', 'קריאת קובץ שתבחר בחלון אישור'],
  ['app.open_url', 'פתיחת קישור HTTPS באישור נפרד'],
  ['network.access', 'בקשות HTTPS ליעדים המפורטים'],
]);

/** Offered by Kerenta, never grantable here; consulted for labels only. */
export const unavailable = new Map([
  ['library.links.read', 'קריאת קישורים בין מקורות'],
  ['reader.toolbar', 'הוספת כפתור לסרגל הספר'],
  ['search.fulltext.read', 'חיפוש בטקסט המלא של ספרים'],
  ['search.field_actions', 'פעולות בשדה החיפוש של קרנטה'],
  ['library.books.provide', 'הוספת ספרים לספריית קרנטה'],
  ['feedback.send_email', 'שליחת משוב מקרנטה'],
  ['search.dialog', 'פתיחת חלון החיפוש של קרנטה'],
  ['library.books.read', 'קריאת קטלוג הספרים'],
  ['library.content.read', 'קריאת תוכן הספרים'],
  ['library.refresh', 'עדכון הספרייה'],
  ['reader.open', 'פתיחת ספר בקורא'],
  ['search.query', 'חיפוש בספרייה'],
  ['calendar.read', 'לוח השנה של קרנטה'],
  ['database.read', 'גישה למסדי נתונים'],
  ['settings.read', 'קריאת הגדרות קרנטה'],
  ['network.localhost', 'גישה לשרת מקומי'],
  ['app.run_on_startup', 'הפעלה ברקע'],
  ['app.startup_contributions', 'רישום כלים בקרנטה'],
  ['fs.user_files.write', 'כתיבה לקובצי המחשב'],
  ['fs.folder_access', 'גישה לתיקיות המחשב'],
  ['plugin.open_other', 'פתיחת תוסף אחר'],
  ['clipboard.read', 'קריאת לוח ההעתקה'],
]);

/** Label of any other requested permission beyond the baseline. */
export const fallbackLabel = 'יכולת לא נתמכת';
