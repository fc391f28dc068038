// @ts-check
// The brand mark: an open book with a ribbon, on the 24-unit icon grid.
export const BRAND = 'M12 6.5C9.5 4.8 6.5 4.4 3 5v13c3.5-.6 6.5-.2 9 1.5c2.5-1.7 5.5-2.1 9-1.5V5c-3.5-.6-6.5-.2-9 1.5zM12 6.5v13M15 4.9v6.1l1.5-1.3 1.5 1.3V4.6';
