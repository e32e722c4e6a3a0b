// 24-pixel line icons: the destinations, the scanner button and the side panel's add button.
const common = { width: 24, height: 24, viewBox: "0 0 24 24", fill: "none", stroke: "currentColor", strokeWidth: 1.8, strokeLinecap: "round" as const, strokeLinejoin: "round" as const };

export const ChatIcon = () => (
  <svg {...common}>
    <path d="M4 5.5A2.5 2.5 0 0 1 6.5 3h11A2.5 2.5 0 0 1 20 5.5v8a2.5 2.5 0 0 1-2.5 2.5H10l-4.5 4v-4h0A2.5 2.5 0 0 1 4 13.5z" />
  </svg>
);
export const ContactsIcon = () => (
  <svg {...common}>
    <rect x="3.5" y="4" width="17" height="16" rx="2.5" />
    <circle cx="10" cy="10.5" r="2.5" />
    <path d="M6.5 16.5c.7-1.8 2-2.7 3.5-2.7s2.8.9 3.5 2.7M15.5 9h2.5M15.5 12.5h2.5" />
  </svg>
);
export const CompassIcon = () => (
  <svg {...common}>
    <circle cx="12" cy="12" r="8.5" />
    <path d="m15.5 8.5-2 5-5 2 2-5z" />
  </svg>
);
export const PersonIcon = () => (
  <svg {...common}>
    <circle cx="12" cy="8.5" r="3.8" />
    <path d="M4.5 20c1.2-3.6 4-5.4 7.5-5.4s6.3 1.8 7.5 5.4" />
  </svg>
);
export const ScanIcon = () => (
  <svg {...common} width={20} height={20}>
    <path d="M4 8V5.5A1.5 1.5 0 0 1 5.5 4H8M16 4h2.5A1.5 1.5 0 0 1 20 5.5V8M20 16v2.5a1.5 1.5 0 0 1-1.5 1.5H16M8 20H5.5A1.5 1.5 0 0 1 4 18.5V16M4 12h16" />
  </svg>
);
export const PlusIcon = () => (
  <svg {...common} width={18} height={18}>
    <path d="M12 5v14M5 12h14" />
  </svg>
);
